// The plug-in's UI elements: either a drop-down button "DocuSign" on the host's
// ribbon (panel "Protect_Panel_Signature" of category "Ribbon_Category_Protect")
// or a toolbar "docuSign" whose button drops down a menu. Every element carries a
// command record and leads to `run_command`.
#pragma once

#include "host/command_record.h"
#include "hostapi/host_api.h"

#include <optional>
#include <vector>

namespace host {

/// Creates the elements: none when the host shows no plug-in UI (20/59), the
/// ribbon form when the host shows a ribbon (20/61), else the classic form.
void create_elements();

/// Releases the classic form's records, toolbar, items and menu (unload). The
/// ribbon records go with their elements, through their release function.
void release_elements();

/// Switches the Login element to Logout (kind 4) or back to Login (kind 2), in
/// the ribbon or the classic form. Harmless when the form is already shown or
/// the elements do not exist.
void show_logout_form(FormStyle style);
void show_login_form(FormStyle style);

/// Re-reads the language from the host and re-titles every existing element.
void on_language_changed();

/// Sets the enable state from the document (disabled for paths ending in "fcd")
/// and hands the enable callback to the host again.
void update_enable_state(QvDocument* document);

/// Callbacks given to the host (C boundary: they never throw).
int toolbar_press_callback(void* record, int x, int y);
int menu_execute_callback(void* record);
int ribbon_execute_callback(void* record);
int enable_callback(void* record);

/// A host image of PNG resource `id`, read through a host file-read object;
/// null when the resource is missing. The caller releases it (2/2).
QvImage* load_png_bitmap(int id);

/// A 24 x 24 host bitmap with PDF resource 16002 drawn into it on white; null
/// when the resource is missing. The caller releases it (2/2).
QvImage* render_pdf_icon();

} // namespace host

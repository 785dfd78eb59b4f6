// Private to the GTK back-end: its peers' factories and shared helpers.
#pragma once

#include "platform/backend.h"
#include "platform/boundary.h"

#include <gtk/gtk.h>
#include <string>

namespace platform::gtk {

std::unique_ptr<DialogPeer> make_dialog_peer(Dialog& dialog);
std::unique_ptr<HtmlPeer> make_html_peer(HtmlView& view);
std::unique_ptr<ListPeer> make_list_peer(ListView& list);

/// The families the dialog font maps to, as the GTK settings name them.
std::string dialog_font_family(const std::string& font_name);

/// The address WebKit loads (and reports) for a navigation to `address`: a local
/// path becomes its file address, anything with a scheme stays as it is.
std::string uri_for(const std::u16string& address);

/// Loads the web engine module if it is not loaded; false with the reason.
bool load_web_engine(std::string* error);
/// Keeps one started page for the next HTML view (true) or releases it (false).
void keep_spare_page(bool keep);
bool has_spare_page();

/// Remembers a CA whose certificates the web view accepts; false when unreadable.
bool add_trusted_ca(const std::string& path);

} // namespace platform::gtk

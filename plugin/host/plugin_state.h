// The plug-in's own state (one per process): its UI elements, the enable state,
// the logged-in flag, the current document and the callback records it gave the
// host. The busy flags and the account record live with the
// sessions (session/session_state.h); the host link in host_call.h.
#pragma once

#include "hostapi/host_api.h"

#include <memory>

namespace host {

struct PluginState {
    // Classic form: the drop-down menu and its items (each may be absent), the
    // toolbar and its one button.
    QvMenu* popup_menu = nullptr;
    QvMenuItem* sign_item = nullptr;
    QvMenuItem* send_item = nullptr;
    QvMenuItem* envelopes_item = nullptr;
    QvMenuItem* sign_in_item = nullptr;
    QvMenuItem* sign_out_item = nullptr;
    QvToolbar* toolbar = nullptr;
    QvToolbarButton* toolbar_button = nullptr;

    // Ribbon form: the drop-down element and its three sub-items.
    QvRibbonElement* ribbon_element = nullptr;
    QvRibbonButton* ribbon_button = nullptr;
    QvRibbonButton* login_button = nullptr;
    QvRibbonButton* sign_doc_button = nullptr;
    QvRibbonButton* send_doc_button = nullptr;
    QvRibbonButton* envelopes_button = nullptr;

    int enable_state = 1; ///< answered by the enable callback
    int logged_in = 0;
    QvDocument* current_document = nullptr; ///< the active document when a command ran

    // Callback records handed to the host at init.
    std::unique_ptr<QvLanguageRecord> language_record;
    std::unique_ptr<QvDocumentEventRecord> document_record;
    std::unique_ptr<QvPreTranslateRecord> pretranslate_record;
};

/// The process's one plug-in state (function-local: no constructor at load).
PluginState& plugin_state();

} // namespace host

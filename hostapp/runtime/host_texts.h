// The host's own texts (its menus, tool buttons, ribbon, file chooser and
// questions) in the host language, as the plug-in's texts follow it too.
#pragma once

#include <string>

namespace qvhost {

enum class HostText {
    menu_file,
    menu_edit,
    menu_view,
    item_open,
    item_save,
    item_close_tab,
    item_previous_tab,
    item_next_tab,
    item_quit,
    item_add_note,
    item_language,
    tool_open,
    tool_save,
    tool_add_note,
    ribbon_home,
    ribbon_protect,
    panel_signature,
    close_tab_tooltip,
    chooser_title,
    chooser_filter,
    button_ok,
    button_cancel,
    button_yes,
    button_no,
    button_open,
    button_save,
    button_discard,
    save_changes_question, ///< %1: the document's file name
    save_changes_detail,
    open_failed, ///< %1: the file name
    open_not_a_pdf,
    open_unreadable,
    save_failed, ///< %1: the file name
    save_failed_detail,
};

/// The text in the language (1031 German, anything else English), UTF-8. Labels
/// carry GTK mnemonics ("_File").
std::string host_text(HostText text, int language);

/// The text with "%1" replaced by `argument`.
std::string host_text(HostText text, int language, const std::string& argument);

} // namespace qvhost

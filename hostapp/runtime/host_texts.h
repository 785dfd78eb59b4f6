// The host's own texts (its menus, tool buttons, ribbon, file chooser and
// questions) in the host language, as the plug-in's texts follow it too.
#pragma once

#include <initializer_list>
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
    // The seal bar: one line per signature of a document.
    seal_line, ///< %1: signer, %2: signing time, %3: the state (a seal_state_* text)
    seal_state_valid,
    seal_state_changed,      ///< %1: why (a seal_reason_* text)
    seal_state_unverifiable, ///< %1: why (a seal_reason_* text)
    seal_unknown_signer,
    seal_unknown_time,
    seal_time_format, ///< g_date_time_format pattern of a signing time
    seal_reason_digest_mismatch,
    seal_reason_appended,
    seal_reason_range_incomplete,
    seal_reason_range_unreadable,
    seal_reason_signature_invalid,
    seal_reason_decoding_error,
    seal_reason_verification_failed,
    seal_reason_not_found,
    seal_reason_not_verified,
    seal_reason_unsupported_format,
    seal_reason_unknown_issuer, ///< %1: the issuer
    seal_reason_outside_validity,
    seal_reason_not_for_signing,
    seal_reason_certificate_error,
    seal_certificate, ///< %1: the certificate's subject, %2: its issuer
    seal_unknown_issuer,
};

/// The text in the language (1031 German, anything else English), UTF-8. Labels
/// carry GTK mnemonics ("_File").
std::string host_text(HostText text, int language);

/// The text with "%1" replaced by `argument`.
std::string host_text(HostText text, int language, const std::string& argument);

/// The text with "%1", "%2", ... replaced by the arguments in order.
std::string host_text(HostText text, int language, std::initializer_list<std::string> arguments);

} // namespace qvhost

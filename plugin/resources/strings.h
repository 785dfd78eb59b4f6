// The plug-in's texts and message boxes: every text the user sees comes from
// the module's string table through the host's language loader, and every
// message is a host message box captioned with the host application's title.
#pragma once

#include "hostapi/host_api.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace resources {

/// String ids of the module's string table.
enum StringId : int {
    str_chtml = 6000,
    str_docusign = 6001,
    str_login_to_docusign = 6002,
    str_sign_with_docusign = 6003,
    str_send_via_docusign = 6004,
    str_sign_pdfs_with_docusign = 6005,
    str_logout_of_docusign = 6006,
    str_docusign_button = 6007,
    str_open_local_document = 6008,
    str_save_document_changes = 6009,
    str_logged_out = 6010,
    str_logged_in = 6011,
    str_document_sent = 6012,
    str_invalid_credentials = 6013,
    str_unsupported_characters = 6014,
    str_enter_valid_email = 6015,
    str_enter_valid_password = 6016,
    str_fill_all_boxes = 6017,
    str_no_ampersand_or_less = 6018,
    str_requires_internet = 6019,
    str_connection_lost = 6020,
    str_password_too_short = 6021,
    str_password_angle_brackets = 6022,
    str_passwords_differ = 6023,
    str_activate_account = 6024,
    str_account_exists = 6025,
    str_draft_saved = 6026,
    str_changes_discarded = 6027,
    str_unable_to_send = 6028,
    str_session_ended = 6029,
    str_xfa_corrupted = 6030,
    str_unable_to_open = 6031,
    str_unexpected_error = 6032,
    str_upload_in_progress = 6033,
    str_name_too_long = 6034,
    str_print_not_supported = 6035,
    str_one_pdf_at_a_time = 6036,
    str_envelope_allowance = 6037,
    str_finished = 6038,
    str_server_error_login = 6040,
    str_server_error_upload = 6041,
    str_server_error_unknown = 6042,
    str_button_tooltip = 6044,
    str_toolbar_caption = 6045,
    str_online_prefix = 6046,
    str_menu_sign = 6051,
    str_menu_send = 6052,
    str_menu_login = 6053,
    str_menu_logout = 6054,
    str_it_works = 6055,
    // The signed copy fetched after a signing.
    str_signed_copy_not_fetched = 6056, ///< "...could not be fetched: %s; ..." (%s: a reason below)
    str_signed_copy_saved = 6057,       ///< "The signed copy was saved as %s."
    str_copy_not_completed = 6058,      ///< the envelope was not completed within the wait
    str_copy_envelope_ended = 6059,     ///< %s: the envelope's status (Declined, Voided...)
    str_copy_not_written = 6060,        ///< %s: the folder and the system's cause
    str_copy_cancelled = 6061,
    str_copy_connection_lost = 6062,
    str_copy_unexpected = 6063, ///< %s: what went wrong
    // The settings file's faults: 6064 frames one of 6066-6076 and the place 6065.
    str_settings_unusable = 6064, ///< %s: the fault, %s: the place (6065 or the file alone)
    str_settings_place = 6065,    ///< %s file, %s line, %s column
    str_settings_not_json = 6066,
    str_settings_not_object = 6067,
    str_settings_unknown_key = 6068,  ///< %s: the key
    str_settings_needs_text = 6069,   ///< %s: the key
    str_settings_needs_number = 6070, ///< %s: the key
    str_settings_out_of_range = 6071, ///< %s: the key
    str_settings_wrong_form = 6072,   ///< %s: the key, %s: the form
    str_settings_unreadable = 6073,   ///< %s: the system's cause
    str_settings_missing = 6074,
    str_settings_not_a_file = 6075,
    str_settings_ca_file = 6076,      ///< %s: the CA file and the cause
    str_document_unreadable = 6077,   ///< %s: the document, %s: the cause
    str_open_address_yourself = 6078, ///< %s: the address
    str_certificate_refused = 6079,   ///< %s: the host, %s: the certificate's problem
    // What is wrong with a refused certificate, as 6079's second mark; 6147
    // joins several.
    str_certificate_unknown_issuer = 6140,
    str_certificate_wrong_host = 6141,
    str_certificate_not_yet_valid = 6142,
    str_certificate_expired = 6143,
    str_certificate_revoked = 6144,
    str_certificate_insecure = 6145,
    str_certificate_unusable = 6146,
    str_certificate_problem_separator = 6147,
    str_browser_engine_missing = 6130, ///< %s: why the web engine could not be loaded
    str_document_too_large = 6110,     ///< %s: the document's size, %s: the limit (both MB)
    str_decimal_separator = 6111,      ///< "." or ",": how the language writes 2.5
    str_upload_heading = 6112,         ///< the waiting page's heading during an upload
    str_upload_sent = 6113,            ///< %s of %s MB sent
    str_upload_seconds_left = 6114,
    str_upload_minutes_left = 6115,
    str_upload_cancel = 6116, ///< the waiting page's Cancel button
    // The envelope list.
    str_envelopes_command = 6080,
    str_column_subject = 6081,
    str_column_document = 6082,
    str_column_status = 6083,
    str_column_date = 6084,
    str_action_open_copy = 6085,
    str_action_void = 6086,
    str_action_remind = 6087,
    str_action_open_docusign = 6088,
    str_action_refresh = 6089,
    str_void_question = 6090,
    str_void_reason_missing = 6091, ///< the Void dialog's OK with no reason typed
    str_reminder_sent = 6092,
    str_list_not_loaded = 6093,
    str_void_failed = 6094,
    str_remind_failed = 6095,
    str_console_failed = 6096,
    str_list_loading = 6097,
    str_list_empty = 6098,
    str_status_created = 6099,
    str_status_sent = 6100,
    str_status_delivered = 6101,
    str_status_signed = 6102,
    str_status_completed = 6103,
    str_status_declined = 6104,
    str_status_voided = 6105,
    str_reason_invalid_login = 6106,
};

/// Dialog ids (templates and localised texts).
enum DialogId : int {
    dlg_login = 6002,
    dlg_sign_up = 6007,
    dlg_connection_check = 6017,
    dlg_void_reason = 6107,
};

/// Message box types.
enum MessageType : int {
    mb_error = QV_MB_ERROR,
    mb_question = QV_MB_QUESTION,
    mb_information = QV_MB_INFORMATION,
};

/// Puts the text of string `id` into `out` (18/11) in the loader's current
/// language. Returns 0 (and leaves `out` alone) when the table has no such text.
int load_string(int id, QvWideString* out);

/// The text of string `id`, or the empty text when it has none.
std::u16string load_text(int id);

/// The text of string `id` with its "%s" marks replaced, in order, by `values`
/// (a value that itself holds "%s" stays as it is).
std::u16string filled_text(int id, std::initializer_list<std::u16string_view> values);

/// The host application's title (20/2).
std::u16string host_title();

/// Shows `text` in a host message box (30/3) of `type` captioned with the host
/// title, owned by `owner` (0: none). Returns the box's answer; 1 means OK.
int show_message(std::u16string_view text, int type, std::uint64_t owner = 0);

/// `show_message` of string `id`.
int show_string(int id, int type, std::uint64_t owner = 0);

/// Lets the host set a dialog's texts for the current language (21/5).
void localise_dialog(std::uint64_t window, int dialog_id);

} // namespace resources

// The DocuSign service operations. Each is one blocking exchange with the service
// (its own session, connection and request), run on whichever thread calls it.
//
// Failure kinds (see failures.h), common to all operations:
//  - the HTTP layer failed: connection_ok becomes false and the plain text
//    kInternetConnectionRequired is thrown;
//  - the service answered with an error (status other than 200): QuarvelException
//    with the answer's ErrorReason text (Login throws kInvalidCredentials instead);
//  - the settings file cannot be used: QuarvelException naming file and key.
// Texts going in and out are UTF-8 and are never converted.
#pragma once

#include "service/connection_check.h"
#include "service/failures.h"

#include <span>
#include <string>
#include <string_view>

namespace service {

/// Checks the user's DocuSign e-mail address and password against the credential
/// service. Returns true with the first listed account's ID (and its user name
/// when `want_user_name` is set and `user_name` given); never returns false.
/// Throws kInvalidCredentials when the answer is not status 200 or names no
/// account (or no user name when asked for), and for e-mail address and password
/// that together exceed 4928 bytes once escaped (nothing is sent then).
/// When `dialog` is given it is posted QUARVEL_CONNECTION_ESTABLISHED once the
/// service answered with status 200, else QUARVEL_CONNECTION_TIME_OUT; it is
/// never released here. Clears first_login_pending at the start; sets
/// connection_ok on success.
bool call_login(std::string_view email, std::string_view password, bool want_user_name,
                ConnectionCheck* dialog, std::string& account_id, std::string* user_name = nullptr);

/// Uploads the document (Base64 text, sent where it lies, not copied) as a new
/// envelope with one recipient per e-mail address. Recipients are named
/// `user_name` when `use_user_name` is set, else "User 1", "User 2", ...
/// Returns true with the envelope ID. A status other than 200 without an error
/// reason throws QuarvelException with the answer text, ". " and the
/// unsupported-characters text; a 200 answer without an envelope ID throws
/// QuarvelException.
bool call_create_envelope(std::string_view account_id, std::string_view pdf_base64,
                          std::string_view username, std::string_view password,
                          std::span<const std::string_view> emails, bool use_user_name,
                          std::string_view user_name, std::string_view subject,
                          std::string& envelope_id);

/// Sends the envelope. Returns true with the first user name and e-mail address
/// of the answer; throws QuarvelException when the answer lacks either.
bool call_send_envelope(std::string_view username, std::string_view password,
                        std::string_view envelope_id, std::string_view account_id,
                        std::string& user_name, std::string& email);

/// A one-time address of the sender console for the envelope; "&amp;" in it is
/// unescaped. Throws QuarvelException when the answer holds no address.
bool call_request_sender_token(std::string_view username, std::string_view password,
                               std::string_view envelope_id, std::string_view account_id,
                               std::string_view return_url, std::string& sender_url);

/// A one-time signing address for the recipient, returned as the answer holds
/// it (not unescaped). The return pages name the host edition (app_title()).
/// Throws QuarvelException when the answer holds no address.
bool call_request_recipient_token(std::string_view username, std::string_view password,
                                  std::string_view envelope_id, std::string_view user_name,
                                  std::string_view email, std::string& recipient_url);

/// Reads the envelope back (without document bytes). Returns true with the first
/// user name it lists, false (no exception) when it names none.
bool call_request_envelope(std::string_view username, std::string_view password,
                           std::string_view envelope_id, std::string& user_name);

/// A one-time address of the member console opened at the envelope; "&amp;" in
/// it is unescaped. False (no exception) when the answer holds no address.
bool call_get_authentication_token(std::string_view username, std::string_view password,
                                   std::string_view envelope_id, std::string& url);

/// Size of the message buffer that call_new_account fills on a refused sign-up.
inline constexpr std::size_t kNewAccountMessageSize = 300;

/// Creates a DocuSign account (the service then sends an activation e-mail).
/// Takes the texts as the user typed them and sends them as UTF-8. Returns true
/// on success. A refused sign-up writes its message into `message` (bounded,
/// zero-terminated: "To activate your DocuSign account please check your
/// email.", "The member email and user name already exists for this account.",
/// or "DocuSign: " and the error code) and throws `message.data()` as a plain
/// text. Other failures as for every operation; a status other than 200 without
/// an error reason throws QuarvelException with the answer text, ". " and the
/// unsupported-characters text. Clears first_login_pending at the start; never
/// sets connection_ok. When `dialog` is given it is posted
/// QUARVEL_CONNECTION_ESTABLISHED when the service answered, else
/// QUARVEL_CONNECTION_TIME_OUT, and released on every failure path (the caller
/// releases it after success).
bool call_new_account(std::u16string_view email, std::u16string_view name,
                      std::u16string_view password, std::span<char> message,
                      ConnectionCheck* dialog);

} // namespace service

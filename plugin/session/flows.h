// The Sign and Send flows: the orchestration of the service operations that
// yields a signing address (Sign) or a sender page address (Send), and the
// re-issue of a signing address for an envelope that already exists.
//
// The flows are plain blocking functions. They keep nothing after they return
// and hand their results back through buffers the caller owns; every exception
// of the operations (the plain failure texts and QuarvelException) passes
// through unchanged.
#pragma once

#include "platform/byte_source.h"
#include "service/soap_transport.h"
#include "session/lost_envelopes.h"

#include <cstddef>
#include <span>
#include <string>

namespace session {

/// Sizes of the caller's buffers.
inline constexpr std::size_t kTokenAddressSize = 1024;   ///< signing or sender page address
inline constexpr std::size_t kEnvelopeIdSize = 50;       ///< envelope ID
inline constexpr std::size_t kRecipientEmailSize = 100;  ///< recipient e-mail address
inline constexpr std::size_t kReissuedAddressSize = 400; ///< address of a re-issued token

/// The WS-Security user name of the API requests: the integrator key directly
/// followed by the e-mail address.
std::string api_user_name(const char* email);

/// Login, CreateEnvelope (the user as the only signer, named by the account's
/// user name), SendEnvelope, RequestRecipientToken. The envelope ID and the
/// recipient e-mail (as SendEnvelope's answer lists its first recipient) are
/// copied into their buffers before the token is requested; the signing address
/// goes into `signing_address`. False when a result does not fit its buffer
/// (nothing is written then); the operations throw on every other failure.
///
/// The document is its Base64 text: a zero-terminated text here, or, in the
/// overload below, a source read while the upload goes out (nothing of it held
/// whole; what it throws ends the flow unchanged).
///
/// With `document_key`, a CreateEnvelope of the document that got no answer is
/// remembered (lost_envelopes.h), and the next run for the same key first
/// looks for the envelope it may have left (SynchEnvelope, then
/// RequestStatusesEx matched on the hidden transaction field) and goes on with
/// it: SendEnvelope while it is still a draft, then the token. An envelope
/// found voided, deleted, declined or timed out is not used; a new one is made.
///
/// `upload` watches the session (progress, cancel). Once its cancel flag is
/// raised the step under way is abandoned within a second (the upload, and as
/// well SendEnvelope or the token request after it) and no later step runs:
/// the flow throws OperationFailed{cancelled}, and an envelope made already
/// stays a draft unless SendEnvelope had begun. While the steps after the
/// upload await their answers, `upload.observer` is told the upload's end again
/// (sent == total of the document) every time the HTTP layer reports, so the
/// waiting page goes on being asked about its Cancel.
bool run_sign_flow(const char* email, const char* password, const char* document,
                   const char* subject, std::span<char> signing_address,
                   std::span<char> envelope_id, std::span<char> recipient_email,
                   DocumentIdentity* document_key = nullptr,
                   const service::UploadWatch& upload = {});
bool run_sign_flow(const char* email, const char* password, platform::ByteSource& document,
                   const char* subject, std::span<char> signing_address,
                   std::span<char> envelope_id, std::span<char> recipient_email,
                   DocumentIdentity* document_key = nullptr,
                   const service::UploadWatch& upload = {});

/// Login, CreateEnvelope (a draft for the given recipients, none for the Send
/// command), RequestSenderToken with a return address that names the host
/// edition. False when a result does not fit its buffer. `document_key` and
/// `upload` as for run_sign_flow: a found envelope goes on to RequestSenderToken.
bool run_send_flow(const char* email, const char* password, const char* const* recipients,
                   int recipient_count, const char* document, const char* subject,
                   std::span<char> sender_address, std::span<char> envelope_id,
                   DocumentIdentity* document_key = nullptr,
                   const service::UploadWatch& upload = {});
bool run_send_flow(const char* email, const char* password, const char* const* recipients,
                   int recipient_count, platform::ByteSource& document, const char* subject,
                   std::span<char> sender_address, std::span<char> envelope_id,
                   DocumentIdentity* document_key = nullptr,
                   const service::UploadWatch& upload = {});

/// RequestEnvelope for the envelope's first user name, then RequestRecipientToken
/// for that user and `recipient_email`. False when the envelope names no user or
/// the address does not fit `address`. UI thread (it blocks it).
bool reissue_recipient_token(const char* password, const char* envelope_id, const char* email,
                             const char* recipient_email, std::span<char> address);

/// True when the host application's title is "Quarvel Reader". Any thread.
bool is_reader_edition();

/// The edition's name sent to the return pages: "Quarvel Reader" or "Quarvel Tessary".
std::string edition_title();

/// Copies `text` and its terminator into `buffer`; false, leaving the buffer as
/// it was, when it does not fit. A result cut to fit would be a wrong address.
bool copy_result(std::string_view text, std::span<char> buffer);

} // namespace session

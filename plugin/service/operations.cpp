#include "service/operations.h"

#include "platform/http.h"
#include "service/answers.h"
#include "service/pdf_answer.h"
#include "service/service_call.h"
#include "service/soap_transport.h"
#include "service/soap_writer.h"

#include <array>
#include <cstring>
#include <optional>

namespace service {
namespace {

constexpr std::size_t kLoginCredentialBytes = 4928;

std::string api_action(const ServiceSettings& s, std::string_view operation) {
    return s.api_action_base + "/" + std::string(operation);
}

// Writes the request of an ordinary envelope-API operation and sends it whole;
// `watch` may abandon it (its cancel flag) and hears of its progress.
template <typename Body>
SoapAnswer api_exchange(const ServiceSettings& s, std::string_view operation,
                        std::string_view username, std::string_view password, const Body& body,
                        const UploadWatch& watch = {}) {
    std::string text;
    write_soap_request(text, UsernameToken{username, password, s.ws_nonce}, body, s);
    const std::array<std::string_view, 1> pieces{text};
    return exchange(s.api_path, api_action(s, operation), pieces, ConnectTimeout::normal, s,
                    nullptr, {}, watch);
}

// Longest RequestStatusEx answer read: an envelope with many recipients and
// their tabs takes tens of kilobytes; this is far beyond any real one.
constexpr std::size_t kStatusAnswerLimit = std::size_t(4) << 20;

// A whole answer kept in memory up to a bound. A good answer beyond the bound is
// refused; of an error answer the first part is all that is read.
class KeptAnswer final : public platform::AnswerSink {
  public:
    explicit KeptAnswer(std::size_t limit) : m_limit(limit) {}
    void begin(int status) override { m_answer.status = status; }
    void write(std::string_view bytes) override {
        if (m_answer.text.size() + bytes.size() > m_limit) {
            if (m_answer.status == 200)
                throw OperationFailed(FailureKind::refused, "DocuSign's answer is longer than " +
                                                                std::to_string(m_limit >> 20) +
                                                                " MiB.");
            bytes = bytes.substr(0, m_limit - m_answer.text.size());
        }
        m_answer.text.append(bytes);
    }
    SoapAnswer& answer() { return m_answer; }

  private:
    std::size_t m_limit;
    SoapAnswer m_answer;
};

// Writes the request of an envelope-API operation and streams its answer into
// `sink`; returns the answer's status.
template <typename Body>
int api_exchange_streamed(const ServiceSettings& s, std::string_view operation,
                          std::string_view username, std::string_view password, const Body& body,
                          ConnectTimeout timeout, platform::AnswerSink& sink,
                          const std::atomic<bool>* cancel) {
    std::string text;
    write_soap_request(text, UsernameToken{username, password, s.ws_nonce}, body, s);
    const std::array<std::string_view, 1> pieces{text};
    return exchange_streamed(s.api_path, api_action(s, operation), pieces, timeout, s, sink,
                             cancel);
}

} // namespace

bool call_login(std::string_view email, std::string_view password, bool want_user_name,
                ConnectionCheck* dialog, std::string& account_id, std::string* user_name) {
    first_login_pending = false;
    const ServiceSettings& s = settings_or_throw();
    if (escaped_length(email) + escaped_length(password) > kLoginCredentialBytes) {
        // No account has credentials this long; refusing them here keeps the request
        // within the size the service is known to accept.
        post_to(dialog, Outcome::timed_out);
        throw kInvalidCredentials;
    }
    const std::string header_user = login_header_username(s);
    std::string text;
    write_soap_request(text, UsernameToken{header_user, s.login_api_password, s.ws_nonce},
                       LoginBody{email, password}, s);
    const std::array<std::string_view, 1> pieces{text};
    SoapAnswer answer = exchange(s.credential_path, s.credential_namespace + "/Login", pieces,
                                 ConnectTimeout::normal, s, dialog);
    LoginAnswer result = read_login_answer(answer, want_user_name && user_name, dialog);
    if (want_user_name && user_name)
        *user_name = std::move(result.user_name);
    account_id = std::move(result.account_id);
    connection_ok = true;
    return true;
}

namespace {

// The CreateEnvelope exchange around a document given as one body part.
bool create_envelope(std::string_view account_id, const platform::BodyPart& document,
                     std::string_view username, std::string_view password,
                     std::span<const std::string_view> emails, bool use_user_name,
                     std::string_view user_name, std::string_view subject, std::string& envelope_id,
                     std::string_view transaction_id, bool* refused, const UploadWatch& upload) {
    if (refused)
        *refused = false;
    const ServiceSettings& s = settings_or_throw();
    const CreateEnvelopeBody body{account_id, {},      emails,        use_user_name,
                                  user_name,  subject, transaction_id};
    const CreateEnvelopeFrame frame =
        write_create_envelope_frame(UsernameToken{username, password, s.ws_nonce}, body, s);
    const std::array<platform::BodyPart, 3> pieces{platform::BodyPart(frame.prefix), document,
                                                   platform::BodyPart(frame.suffix)};
    SoapAnswer answer = exchange(s.api_path, api_action(s, "CreateEnvelope"), pieces,
                                 ConnectTimeout::document_upload, s, nullptr, {}, upload);
    if (refused)
        *refused = answer.status != 200;
    envelope_id = read_create_envelope_answer(answer);
    return true;
}

// A document source that notes whether it threw: the request then never went
// out whole.
class WatchedSource final : public platform::ByteSource {
  public:
    explicit WatchedSource(platform::ByteSource& inner) : m_inner(inner) {}
    std::uint64_t size() const override { return m_inner.size(); }
    std::size_t read(char* buffer, std::size_t room) override {
        try {
            return m_inner.read(buffer, room);
        } catch (...) {
            m_threw = true;
            throw;
        }
    }
    bool threw() const { return m_threw; }

  private:
    platform::ByteSource& m_inner;
    bool m_threw = false;
};

} // namespace

bool call_create_envelope(std::string_view account_id, std::string_view pdf_base64,
                          std::string_view username, std::string_view password,
                          std::span<const std::string_view> emails, bool use_user_name,
                          std::string_view user_name, std::string_view subject,
                          std::string& envelope_id, std::string_view transaction_id, bool* refused,
                          const UploadWatch& upload) {
    // The document is sent from where it lies. Base64 text never needs escaping; a
    // text that does is escaped into a copy so the bytes equal the writer's.
    std::string escaped;
    std::string_view document = pdf_base64;
    // memchr runs at memory speed; find_first_of with a set is many times slower on
    // a document of tens of megabytes.
    auto holds = [&](char c) {
        return std::memchr(pdf_base64.data(), c, pdf_base64.size()) != nullptr;
    };
    if (holds('&') || holds('<') || holds('>')) {
        append_escaped(escaped, pdf_base64);
        document = escaped;
    }
    return create_envelope(account_id, platform::BodyPart(document), username, password, emails,
                           use_user_name, user_name, subject, envelope_id, transaction_id, refused,
                           upload);
}

bool call_create_envelope(std::string_view account_id, platform::ByteSource& document_base64,
                          std::string_view username, std::string_view password,
                          std::span<const std::string_view> emails, bool use_user_name,
                          std::string_view user_name, std::string_view subject,
                          std::string& envelope_id, std::string_view transaction_id, bool* refused,
                          const UploadWatch& upload) {
    WatchedSource source(document_base64);
    try {
        return create_envelope(account_id, platform::BodyPart(source), username, password, emails,
                               use_user_name, user_name, subject, envelope_id, transaction_id,
                               refused, upload);
    } catch (...) {
        if (refused && source.threw())
            *refused = true;
        throw;
    }
}

bool call_send_envelope(std::string_view username, std::string_view password,
                        std::string_view envelope_id, std::string_view account_id,
                        std::string& user_name, std::string& email, const UploadWatch& watch) {
    const ServiceSettings& s = settings_or_throw();
    SoapAnswer answer = api_exchange(s, "SendEnvelope", username, password,
                                     SendEnvelopeBody{envelope_id, account_id}, watch);
    SendEnvelopeAnswer result = read_send_envelope_answer(answer);
    user_name = std::move(result.user_name);
    email = std::move(result.email);
    return true;
}

bool call_request_sender_token(std::string_view username, std::string_view password,
                               std::string_view envelope_id, std::string_view account_id,
                               std::string_view return_url, std::string& sender_url,
                               const UploadWatch& watch) {
    const ServiceSettings& s = settings_or_throw();
    SoapAnswer answer =
        api_exchange(s, "RequestSenderToken", username, password,
                     RequestSenderTokenBody{account_id, envelope_id, return_url}, watch);
    sender_url = read_request_sender_token_answer(answer);
    return true;
}

bool call_request_recipient_token(std::string_view username, std::string_view password,
                                  std::string_view envelope_id, std::string_view user_name,
                                  std::string_view email, std::string& recipient_url,
                                  const UploadWatch& watch) {
    const ServiceSettings& s = settings_or_throw();
    const std::string title = app_title();
    SoapAnswer answer =
        api_exchange(s, "RequestRecipientToken", username, password,
                     RequestRecipientTokenBody{envelope_id, user_name, email, title}, watch);
    recipient_url = read_request_recipient_token_answer(answer);
    return true;
}

bool call_request_envelope(std::string_view username, std::string_view password,
                           std::string_view envelope_id, std::string& user_name) {
    const ServiceSettings& s = settings_or_throw();
    SoapAnswer answer =
        api_exchange(s, "RequestEnvelope", username, password, RequestEnvelopeBody{envelope_id});
    std::optional<std::string> name = read_request_envelope_answer(answer);
    if (!name)
        return false;
    user_name = std::move(*name);
    return true;
}

bool call_get_authentication_token(std::string_view username, std::string_view password,
                                   std::string_view envelope_id, std::string& url) {
    const ServiceSettings& s = settings_or_throw();
    SoapAnswer answer = api_exchange(s, "GetAuthenticationToken", username, password,
                                     GetAuthenticationTokenBody{envelope_id});
    std::optional<std::string> result = read_get_authentication_token_answer(answer);
    if (!result)
        return false;
    url = std::move(*result);
    return true;
}

} // namespace service

namespace service {

EnvelopeStatus call_request_status_ex(std::string_view username, std::string_view password,
                                      std::string_view envelope_id,
                                      const std::atomic<bool>* cancel) {
    const ServiceSettings& s = settings_or_fail();
    KeptAnswer kept(kStatusAnswerLimit);
    const int status = api_exchange_streamed(s, "RequestStatusEx", username, password,
                                             RequestStatusExBody{envelope_id},
                                             ConnectTimeout::normal, kept, cancel);
    kept.answer().status = status;
    return read_request_status_ex_answer(kept.answer());
}

std::uint64_t call_request_pdf(std::string_view username, std::string_view password,
                               std::string_view envelope_id, PdfForm form, platform::ByteSink& out,
                               const std::atomic<bool>* cancel) {
    const ServiceSettings& s = settings_or_fail();
    const RequestPdfBody body{envelope_id, form == PdfForm::with_certificate};
    PdfAnswerReader reader(out);
    const int status = api_exchange_streamed(s, operation_name(body), username, password, body,
                                             ConnectTimeout::document_download, reader, cancel);
    if (status != 200)
        throw OperationFailed(refusal_of(SoapAnswer{status, reader.kept()}));
    switch (reader.document()) {
    case PdfAnswerReader::Document::whole:
        return reader.document_bytes();
    case PdfAnswerReader::Document::cut_off:
        throw OperationFailed(FailureKind::connection_lost,
                              "DocuSign's answer ended before the document did.");
    case PdfAnswerReader::Document::none:
        break;
    }
    throw OperationFailed(FailureKind::refused, "DocuSign's answer holds no document.");
}

namespace {

// An envelope-API exchange of an operation that reports failure as a value,
// its answer kept whole up to the status answers' bound.
template <typename Body>
SoapAnswer kept_exchange(std::string_view operation, std::string_view username,
                         std::string_view password, const Body& body,
                         const std::atomic<bool>* cancel) {
    const ServiceSettings& s = settings_or_fail();
    KeptAnswer kept(kStatusAnswerLimit);
    const int status = api_exchange_streamed(s, operation, username, password, body,
                                             ConnectTimeout::normal, kept, cancel);
    kept.answer().status = status;
    return std::move(kept.answer());
}

} // namespace

EnvelopeStatusPage call_request_statuses_ex(std::string_view username, std::string_view password,
                                            const StatusFilter& filter,
                                            const std::atomic<bool>* cancel) {
    const RequestStatusesExBody body{filter.account_id, filter.begin_time, filter.end_time,
                                     filter.envelope_ids, filter.start_at_index};
    return read_request_statuses_ex_answer(
        kept_exchange("RequestStatusesEx", username, password, body, cancel));
}

std::vector<EnvelopeStatusChange> call_request_status_changes(std::string_view username,
                                                              std::string_view password,
                                                              std::string_view account_id,
                                                              std::string_view since,
                                                              const std::atomic<bool>* cancel) {
    return read_request_status_changes_answer(
        kept_exchange("RequestStatusChanges", username, password,
                      RequestStatusChangesBody{account_id, since}, cancel));
}

void call_void_envelope(std::string_view username, std::string_view password,
                        std::string_view envelope_id, std::string_view reason,
                        const std::atomic<bool>* cancel) {
    read_void_envelope_answer(kept_exchange("VoidEnvelope", username, password,
                                            VoidEnvelopeBody{envelope_id, reason}, cancel));
}

void call_correct_and_resend(std::string_view username, std::string_view password,
                             std::string_view envelope_id,
                             std::span<const RecipientStatus> recipients,
                             const std::atomic<bool>* cancel) {
    std::vector<RecipientToResend> resend;
    resend.reserve(recipients.size());
    for (const RecipientStatus& r : recipients)
        resend.push_back({r.user_name, r.email, r.routing_order});
    read_correct_and_resend_answer(kept_exchange("CorrectAndResendEnvelope", username, password,
                                                 CorrectAndResendBody{envelope_id, resend},
                                                 cancel));
}

} // namespace service

#include "session/flows.h"

#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "service/envelope_lookup.h"
#include "service/operations.h"
#include "service/service_settings.h"
#include "service/transaction_id.h"
#include "session/lost_envelopes.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace session {
namespace {

std::string_view view_of(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

const service::ServiceSettings& settings() {
    try {
        return service::ServiceSettings::current();
    } catch (const service::SettingsError& e) {
        // The operations report a broken settings file the same way.
        throw service::QuarvelException(e.what());
    }
}

// How far before a lost request the status search begins: the service's clock
// may run behind ours.
constexpr std::chrono::seconds kClockMargin{300};

struct Envelope {
    std::string id;
    std::string status; ///< "Created" for a new one
};

// The envelope a lost CreateEnvelope of the document left behind, if the
// service has it and it can still be used: SynchEnvelope by the transaction
// ID first, then the statuses since just before the attempt.
std::optional<Envelope> find_lost(DocumentIdentity& document, const std::string& api_user,
                                  std::string_view password, const std::string& account_id) {
    // Nothing remembered of this file: no need to read it all for its hash.
    if (!lost_envelopes().holds(document.member(), document.path()))
        return std::nullopt;
    const DocumentKey& key = document.key();
    const std::optional<LostCreate> lost = lost_envelopes().find(key);
    if (!lost)
        return std::nullopt;
    std::optional<service::FoundEnvelope> found =
        service::call_synch_envelope(api_user, password, lost->transaction_id, account_id);
    if (!found)
        found = service::find_envelope_by_transaction_field(
            api_user, password, account_id, utc_date_time(lost->attempted, kClockMargin),
            lost->transaction_id);
    // Looked for and settled either way: a second lookup would find the same.
    lost_envelopes().forget(key);
    if (!found || found->gone())
        return std::nullopt;
    return Envelope{std::move(found->envelope_id), std::move(found->status)};
}

// The document of a flow: its Base64 text in memory, or a source of it.
struct Document {
    std::string_view text;
    platform::ByteSource* source = nullptr;
};

// The document's envelope: the one a lost answer left behind when there is
// one, else a new one. A CreateEnvelope that ends without a definite answer is
// remembered, so the next Sign or Send of the document looks for it.

Envelope create_or_find(DocumentIdentity* key, const std::string& account_id,
                        const Document& document, const std::string& api_user,
                        std::string_view password, std::span<const std::string_view> emails,
                        bool use_user_name, std::string_view user_name, std::string_view subject,
                        const service::UploadWatch& upload) {
    if (key)
        if (std::optional<Envelope> found = find_lost(*key, api_user, password, account_id))
            return std::move(*found);
    const std::string transaction_id = service::new_transaction_id();
    const auto attempted = std::chrono::system_clock::now();
    Envelope created{{}, "Created"};
    bool refused = false;
    try {
        if (document.source)
            service::call_create_envelope(account_id, *document.source, api_user, password, emails,
                                          use_user_name, user_name, subject, created.id,
                                          transaction_id, &refused, upload);
        else
            service::call_create_envelope(account_id, document.text, api_user, password, emails,
                                          use_user_name, user_name, subject, created.id,
                                          transaction_id, &refused, upload);
    } catch (...) {
        if (key && !refused)
            lost_envelopes().remember(key->key(), LostCreate{transaction_id, attempted});
        throw;
    }
    return created;
}

// Once the session was cancelled no later step runs: an envelope made so far
// stays a draft.
void stop_if_cancelled(const service::UploadWatch& upload) {
    if (upload.cancel && upload.cancel->load())
        throw service::OperationFailed(service::FailureKind::cancelled);
}

// The session's watch over all its steps. The document's upload reports its
// own progress; the steps after it (SendEnvelope, the token request) take the
// same cancel flag, and while they wait for their answers the upload's end is
// reported again, so the waiting page keeps being asked whether its Cancel was
// pressed (it is asked with each report) and the page still shows the
// document's figures, not those of the small requests. Used on the worker only.
class SessionWatch final : public platform::UploadObserver {
  public:
    explicit SessionWatch(const service::UploadWatch& upload) : m_upload(upload) {}

    /// For the document's upload.
    service::UploadWatch document() {
        return {m_upload.observer ? this : nullptr, m_upload.cancel};
    }
    /// For each step after it.
    service::UploadWatch later_step() {
        m_document_sent = true;
        return document();
    }

    void uploaded(std::uint64_t sent, std::uint64_t total) noexcept override {
        if (!m_document_sent) {
            m_total = total;
            m_upload.observer->uploaded(sent, total);
        } else if (m_total > 0) {
            m_upload.observer->uploaded(m_total, m_total);
        }
    }

  private:
    service::UploadWatch m_upload;
    std::uint64_t m_total = 0;
    bool m_document_sent = false;
};

} // namespace

std::string api_user_name(const char* email) {
    return settings().integrator_key + std::string(view_of(email));
}

bool copy_result(std::string_view text, std::span<char> buffer) {
    if (text.size() >= buffer.size())
        return false;
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

namespace {

bool sign_flow(const char* email, const char* password, const Document& document,
               const char* subject, std::span<char> signing_address, std::span<char> envelope_id,
               std::span<char> recipient_email, DocumentIdentity* document_key,
               const service::UploadWatch& upload) {
    const std::string api_user = api_user_name(email);
    std::string account_id, account_user_name;
    service::call_login(view_of(email), view_of(password), true, nullptr, account_id,
                        &account_user_name);

    SessionWatch watch(upload);
    const std::string_view recipients[] = {view_of(email)};
    const Envelope envelope =
        create_or_find(document_key, account_id, document, api_user, view_of(password), recipients,
                       true, account_user_name, view_of(subject), watch.document());
    const std::string& created_envelope = envelope.id;
    stop_if_cancelled(upload);

    std::string recipient_user_name, recipient_address;
    if (envelope.status == "Created") {
        service::call_send_envelope(api_user, view_of(password), created_envelope, account_id,
                                    recipient_user_name, recipient_address, watch.later_step());
    } else {
        // Found already sent: its only signer is the member, as it was made.
        recipient_user_name = account_user_name;
        recipient_address = view_of(email);
    }

    // Kept before the token is asked for, so they hold even when that fails.
    if (!copy_result(created_envelope, envelope_id) ||
        !copy_result(recipient_address, recipient_email))
        return false;

    stop_if_cancelled(upload);
    std::string address;
    service::call_request_recipient_token(api_user, view_of(password), created_envelope,
                                          recipient_user_name, recipient_address, address,
                                          watch.later_step());
    return copy_result(address, signing_address);
}

bool send_flow(const char* email, const char* password, const char* const* recipients,
               int recipient_count, const Document& document, const char* subject,
               std::span<char> sender_address, std::span<char> envelope_id,
               DocumentIdentity* document_key, const service::UploadWatch& upload) {
    const std::string api_user = api_user_name(email);
    std::string account_id;
    service::call_login(view_of(email), view_of(password), false, nullptr, account_id);

    std::vector<std::string_view> emails;
    for (int i = 0; recipients && i < recipient_count; ++i)
        emails.push_back(view_of(recipients[i]));
    SessionWatch watch(upload);
    const std::string created_envelope =
        create_or_find(document_key, account_id, document, api_user, view_of(password), emails,
                       false, {}, view_of(subject), watch.document())
            .id;
    stop_if_cancelled(upload);
    if (!copy_result(created_envelope, envelope_id))
        return false;

    // The edition title goes in as it is, its space unescaped: the return-page
    // server reads it that way.
    const std::string return_url =
        settings().return_page_base_url + "change_on_send_complete?app_title=" + edition_title();
    std::string address;
    service::call_request_sender_token(api_user, view_of(password), created_envelope, account_id,
                                       return_url, address, watch.later_step());
    return copy_result(address, sender_address);
}

} // namespace

bool run_sign_flow(const char* email, const char* password, const char* document,
                   const char* subject, std::span<char> signing_address,
                   std::span<char> envelope_id, std::span<char> recipient_email,
                   DocumentIdentity* document_key, const service::UploadWatch& upload) {
    return sign_flow(email, password, Document{view_of(document)}, subject, signing_address,
                     envelope_id, recipient_email, document_key, upload);
}

bool run_sign_flow(const char* email, const char* password, platform::ByteSource& document,
                   const char* subject, std::span<char> signing_address,
                   std::span<char> envelope_id, std::span<char> recipient_email,
                   DocumentIdentity* document_key, const service::UploadWatch& upload) {
    return sign_flow(email, password, Document{{}, &document}, subject, signing_address,
                     envelope_id, recipient_email, document_key, upload);
}

bool run_send_flow(const char* email, const char* password, const char* const* recipients,
                   int recipient_count, const char* document, const char* subject,
                   std::span<char> sender_address, std::span<char> envelope_id,
                   DocumentIdentity* document_key, const service::UploadWatch& upload) {
    return send_flow(email, password, recipients, recipient_count, Document{view_of(document)},
                     subject, sender_address, envelope_id, document_key, upload);
}

bool run_send_flow(const char* email, const char* password, const char* const* recipients,
                   int recipient_count, platform::ByteSource& document, const char* subject,
                   std::span<char> sender_address, std::span<char> envelope_id,
                   DocumentIdentity* document_key, const service::UploadWatch& upload) {
    return send_flow(email, password, recipients, recipient_count, Document{{}, &document}, subject,
                     sender_address, envelope_id, document_key, upload);
}

bool reissue_recipient_token(const char* password, const char* envelope_id, const char* email,
                             const char* recipient_email, std::span<char> address) {
    const std::string api_user = api_user_name(email);
    std::string user_name;
    if (!service::call_request_envelope(api_user, view_of(password), view_of(envelope_id),
                                        user_name))
        return false;
    std::string issued;
    service::call_request_recipient_token(api_user, view_of(password), view_of(envelope_id),
                                          user_name, view_of(recipient_email), issued);
    return copy_result(issued, address);
}

bool is_reader_edition() {
    using namespace hostapi;
    HostWideString title;
    if (!title)
        return false;
    host_call(ops::app_title)(title.get());
    return host_call(ops::wide_string_compare)(title.get(), u"Quarvel Reader") == 0;
}

std::string edition_title() {
    return is_reader_edition() ? "Quarvel Reader" : "Quarvel Tessary";
}

} // namespace session

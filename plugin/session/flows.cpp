#include "session/flows.h"

#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "service/operations.h"
#include "service/service_settings.h"

#include <cstring>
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

bool run_sign_flow(const char* email, const char* password, const char* document,
                   const char* subject, std::span<char> signing_address,
                   std::span<char> envelope_id, std::span<char> recipient_email) {
    const std::string api_user = api_user_name(email);
    std::string account_id, account_user_name;
    service::call_login(view_of(email), view_of(password), true, nullptr, account_id,
                        &account_user_name);

    const std::string_view recipients[] = {view_of(email)};
    std::string created_envelope;
    service::call_create_envelope(account_id, view_of(document), api_user, view_of(password),
                                  recipients, true, account_user_name, view_of(subject),
                                  created_envelope);

    std::string recipient_user_name, recipient_address;
    service::call_send_envelope(api_user, view_of(password), created_envelope, account_id,
                                recipient_user_name, recipient_address);

    // Kept before the token is asked for, so they hold even when that fails.
    if (!copy_result(created_envelope, envelope_id) ||
        !copy_result(recipient_address, recipient_email))
        return false;

    std::string address;
    service::call_request_recipient_token(api_user, view_of(password), created_envelope,
                                          recipient_user_name, recipient_address, address);
    return copy_result(address, signing_address);
}

bool run_send_flow(const char* email, const char* password, const char* const* recipients,
                   int recipient_count, const char* document, const char* subject,
                   std::span<char> sender_address, std::span<char> envelope_id) {
    const std::string api_user = api_user_name(email);
    std::string account_id;
    service::call_login(view_of(email), view_of(password), false, nullptr, account_id);

    std::vector<std::string_view> emails;
    for (int i = 0; recipients && i < recipient_count; ++i)
        emails.push_back(view_of(recipients[i]));
    std::string created_envelope;
    service::call_create_envelope(account_id, view_of(document), api_user, view_of(password),
                                  emails, false, {}, view_of(subject), created_envelope);
    if (!copy_result(created_envelope, envelope_id))
        return false;

    // The edition title goes in as it is, its space unescaped: the return-page
    // server reads it that way.
    const std::string return_url =
        settings().return_page_base_url + "change_on_send_complete?app_title=" + edition_title();
    std::string address;
    service::call_request_sender_token(api_user, view_of(password), created_envelope, account_id,
                                       return_url, address);
    return copy_result(address, sender_address);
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

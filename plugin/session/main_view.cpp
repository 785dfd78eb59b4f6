#include "session/main_view.h"

#include "hostapi/host_call.h"
#include "platform/boundary.h"
#include "platform/utf8.h"
#include "resources/strings.h"
#include "service/failures.h"
#include "service/operations.h"
#include "session/flows.h"

#include <array>
#include <exception>

namespace session {
namespace {

constexpr std::size_t kAuthenticationAddressSize = 500;
constexpr std::u16string_view kEnvelopeAllowanceReason =
    u"The envelope allowance for the account has been exceeded.";

SessionState& flags() {
    return session_state();
}

// Document kinds 1 and 2 are XFA forms.
bool is_xfa_form(QvDocument* document) {
    const int kind = hostapi::host_call(hostapi::ops::document_kind)(document);
    return kind == 1 || kind == 2;
}

} // namespace

struct main_view::Handler {
    platform::MessageId RegisteredMessages::*message;
    void (main_view::*handle)(platform::WParam, platform::LParam);
};

std::u16string service_error_text(std::u16string_view reason) {
    std::u16string text = u"DocuSign: ";
    if (equal_ignoring_case(reason, kEnvelopeAllowanceReason))
        text += resources::load_text(resources::str_envelope_allowance);
    else
        text += reason;
    return text;
}

main_view::main_view() = default;

main_view::~main_view() = default;

main_view* main_view::from_handle(platform::WindowHandle handle) {
    return dynamic_cast<main_view*>(platform::Window::from_handle(handle));
}

void main_view::set_target_address(std::u16string_view address) {
    m_target_address.assign(address);
}

void main_view::set_credentials(SharedSecret email, SharedSecret password) {
    m_email = std::move(email);
    m_password = std::move(password);
}

void main_view::set_worker_record(std::shared_ptr<SignADocumentClientData> record) {
    m_sign_record = std::move(record);
    m_send_record.reset();
    m_pending = true;
}

void main_view::set_worker_record(std::shared_ptr<SendDocumentForSignatureClientData> record) {
    m_send_record = std::move(record);
    m_sign_record.reset();
    m_pending = true;
}

void main_view::pre_subclass() {
    m_browser.create(*this, docusign_chtml_view::kControlId);
    m_browser.set_owner_view(handle());
    navigate_to(m_target_address);
    if (m_is_sign_session) {
        m_browser.set_sign_session(true);
        m_browser.set_local_page_address(m_local_page_address);
        m_browser.set_notify_window(handle());
    }
}

void main_view::on_size(int width, int height) {
    m_browser.move(0, 0, width, height);
}

void main_view::on_destroy() {
    // Closed before the worker handed its result over: it must not deliver.
    if (m_pending) {
        std::atomic<std::int32_t>* deliver = m_sign_record   ? &m_sign_record->deliver
                                             : m_send_record ? &m_send_record->deliver
                                                             : nullptr;
        if (deliver && deliver->load() > 0)
            deliver->fetch_sub(1);
    }
    flags().upload_in_progress = false;
    flags().session_tab_open = false;
    m_browser.destroy_window();
}

bool main_view::on_message(platform::MessageId message, platform::WParam wparam,
                           platform::LParam lparam) {
    static constexpr std::array<Handler, 13> kHandlers = {{
        {&RegisteredMessages::begin_navigate, &main_view::on_begin_navigate},
        {&RegisteredMessages::catch_on_complete_page, &main_view::on_complete_page},
        {&RegisteredMessages::catch_send_on_complete_page, &main_view::on_send_complete_page},
        {&RegisteredMessages::catch_sign_on_viewing_complete_page, &main_view::on_sign_page_end},
        {&RegisteredMessages::catch_sign_on_cancel_page, &main_view::on_sign_page_end},
        {&RegisteredMessages::catch_sign_on_decline_page, &main_view::on_sign_page_end},
        {&RegisteredMessages::catch_sign_on_fax_pending_page, &main_view::on_sign_page_end},
        {&RegisteredMessages::web_connection_failed, &main_view::on_web_connection_failed},
        {&RegisteredMessages::catch_send_on_save, &main_view::on_send_save},
        {&RegisteredMessages::catch_send_on_cancel, &main_view::on_send_cancel},
        {&RegisteredMessages::catch_send_on_error, &main_view::on_send_error},
        {&RegisteredMessages::catch_send_on_session_end, &main_view::on_send_session_end},
        {&RegisteredMessages::docusign_exception, &main_view::on_docusign_exception},
    }};
    const RegisteredMessages& messages = registered_messages();
    for (const Handler& handler : kHandlers) {
        if (messages.*handler.message != message)
            continue;
        // Delivered from the message queue: nothing may escape into it.
        platform::guarded("session message", [&] { (this->*handler.handle)(wparam, lparam); });
        return true;
    }
    return false;
}

void main_view::navigate_to(const std::u16string& address) {
    m_browser.navigate(address.empty() ? std::u16string(u"about:blank") : address);
}

void main_view::close_tab() {
    QvTabManager* manager = hostapi::host_call(hostapi::ops::tab_manager)();
    hostapi::host_call(hostapi::ops::tab_close)(manager, m_tab_id);
}

void main_view::show_then_close(const std::u16string& text, int type) {
    const platform::WindowHandle self = handle();
    const int answer = resources::show_message(text, type, self);
    // The box's loop may have run the tab's closing: look the view up again.
    main_view* view = from_handle(self);
    if (view && answer == 1)
        view->close_tab();
}

void main_view::show_string_then_close(int string_id) {
    show_then_close(resources::load_text(string_id), resources::mb_information);
}

void main_view::on_begin_navigate(platform::WParam kind, platform::LParam record) {
    // Only this session's own record is taken: its buffers live as long as the view.
    if (kind == 1 && m_sign_record &&
        record == reinterpret_cast<platform::LParam>(m_sign_record.get())) {
        m_envelope_id = m_sign_record->envelope_id.data();
        m_recipient_email = m_sign_record->recipient_email.data();
    } else if (kind == 2 && m_send_record &&
               record == reinterpret_cast<platform::LParam>(m_send_record.get())) {
        m_envelope_id = m_send_record->envelope_id.data();
    }
    navigate_to(m_target_address);
    flags().upload_in_progress = false;
}

void main_view::on_complete_page(platform::WParam, platform::LParam) {
    // Before the signing page was delivered, and in a Send session, there is no
    // envelope and recipient to ask for.
    if (!m_envelope_id || !m_recipient_email)
        return;
    std::array<char, kReissuedAddressSize> address{};
    try {
        reissue_recipient_token(text_of(m_password), m_envelope_id, text_of(m_email),
                                m_recipient_email, address);
    } catch (const char*) {
        show_string_then_close(resources::str_connection_lost);
        return;
    } catch (const service::QuarvelException& e) {
        show_then_close(service_error_text(platform::to_utf16(e.what())),
                        resources::mb_information);
        return;
    }
    navigate_to(platform::to_utf16(address.data()));
}

void main_view::on_send_complete_page(platform::WParam kind, platform::LParam) {
    if (kind == 3) {
        close_tab();
        return;
    }
    show_string_then_close(resources::str_document_sent);
}

void main_view::on_sign_page_end(platform::WParam, platform::LParam) {
    close_tab();
}

void main_view::on_web_connection_failed(platform::WParam, platform::LParam) {
    if (!m_document) {
        // The tab stays, and so does the upload mark, until the user closes it.
        resources::show_string(resources::str_unexpected_error, resources::mb_error, handle());
        return;
    }
    const int text =
        is_xfa_form(m_document) ? resources::str_xfa_corrupted : resources::str_connection_lost;
    show_string_then_close(text);
    flags().upload_in_progress = false;
}

void main_view::on_send_save(platform::WParam, platform::LParam) {
    show_string_then_close(resources::str_draft_saved);
}

void main_view::on_send_cancel(platform::WParam, platform::LParam) {
    // No envelope before the sender page was delivered: nothing to go back to.
    if (!m_envelope_id)
        return;
    std::string address;
    try {
        // The member console is asked for with the bare e-mail address.
        service::call_get_authentication_token(text_of(m_email), text_of(m_password), m_envelope_id,
                                               address);
    } catch (const char*) {
        show_string_then_close(resources::str_connection_lost);
        return;
    } catch (const service::QuarvelException& e) {
        show_then_close(service_error_text(platform::to_utf16(e.what())),
                        resources::mb_information);
        return;
    }
    // An address longer than the room the console address has is no address.
    if (address.size() >= kAuthenticationAddressSize)
        address.clear();
    navigate_to(platform::to_utf16(address));
}

void main_view::on_send_error(platform::WParam, platform::LParam) {
    show_string_then_close(resources::str_unable_to_send);
}

void main_view::on_send_session_end(platform::WParam, platform::LParam) {
    show_string_then_close(resources::str_session_ended);
}

void main_view::on_docusign_exception(platform::WParam, platform::LParam text) {
    // The text is the message's own payload, freed with the message: copy it.
    const std::u16string reason = text ? *reinterpret_cast<const std::u16string*>(text) : u"";
    show_then_close(service_error_text(reason), resources::mb_information);
}

} // namespace session

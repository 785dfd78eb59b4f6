#include "session/main_view.h"

#include "hostapi/host_call.h"
#include "platform/boundary.h"
#include "platform/utf8.h"
#include "resources/settings_text.h"
#include "resources/strings.h"
#include "service/failures.h"
#include "service/operations.h"
#include "service/service_settings.h"
#include "session/document_limit.h"
#include "session/envelope_list.h"
#include "session/flows.h"
#include "session/signed_copy_job.h"
#include "session/upload_progress.h"

#include <array>
#include <filesystem>
#include <optional>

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

main_view::~main_view() {
    // However this view goes, a copy held for it is not held forever.
    if (m_copy_session_end)
        m_copy_session_end->signal();
}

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

void main_view::start_session(SessionRequest request, SessionFlow flow) {
    m_document_path = request.document_path;
    if (refuse_document_beyond_limit())
        return;
    m_pending = true;
    const platform::WindowHandle self = handle();
    std::error_code error;
    const bool show_progress =
        std::filesystem::file_size(std::filesystem::path(platform::to_utf8(m_document_path)),
                                   error) > kProgressFromBytes &&
        !error;
    m_job = start_job<SessionStart>(
        "session", self,
        [request = std::move(request), flow = std::move(flow), self,
         show_progress](const JobControl& control) {
            // Progress goes to the view as tasks bound to it: dropped once it is gone.
            std::optional<UploadProgress> progress;
            if (show_progress)
                progress.emplace([self](const UploadTick& tick) {
                    platform::post_task(self, [self, tick] {
                        if (main_view* view = from_handle(self))
                            view->show_upload_progress(tick);
                    });
                });
            SessionRequest watched = request;
            watched.upload = {progress ? &*progress : nullptr, control.flag()};
            return run_session(watched, flow);
        },
        [self](JobResult<SessionStart> result) {
            if (main_view* view = from_handle(self))
                view->on_session_started(std::move(result));
        });
}

void main_view::show_upload_progress(const UploadTick& tick) {
    if (m_upload_cancelled)
        return;
    m_upload_ticks.push_back(tick);
    const platform::WindowHandle self = handle();
    m_browser.run_script(upload_progress_script(tick, upload_texts(tick)),
                         [self](bool ok, const std::string& result) {
                             if (!ok || result != "cancel")
                                 return;
                             if (main_view* view = from_handle(self))
                                 view->cancel_upload();
                         });
}

void main_view::cancel_upload() {
    if (m_upload_cancelled)
        return;
    m_upload_cancelled = true;
    // The worker stops the transfer within a second and runs no later step;
    // its reply finds the tab gone. No box: the user asked for this.
    m_job.cancel();
    flags().upload_in_progress = false;
    close_tab();
}

bool main_view::refuse_document_beyond_limit() {
    std::uint64_t limit = 0;
    try {
        limit = document_limit_bytes(service::ServiceSettings::current().max_document_mb);
    } catch (const service::SettingsError&) {
        return false; // the session's first exchange reports the broken settings file
    }
    const std::optional<std::uint64_t> size =
        size_beyond_limit(std::filesystem::path(platform::to_utf8(m_document_path)), limit);
    if (!size)
        return false;
    // Nothing was sent and nothing will be: the tab goes once the box is read.
    flags().upload_in_progress = false;
    show_then_close(document_too_large_text(*size, limit), resources::mb_information);
    return true;
}

void main_view::on_session_started(JobResult<SessionStart> result) {
    m_pending = false;
    if (!result.ok()) {
        show_failure(result.failure(), FailureStage::session_start);
        return;
    }
    SessionStart& start = result.value();
    m_envelope_id = std::move(start.envelope_id);
    // The envelope list opens its signed copy beside this original later.
    remember_envelope_original(m_envelope_id,
                               std::filesystem::path(platform::to_utf8(m_document_path)));
    if (m_is_sign_session)
        m_recipient_email = std::move(start.recipient_email);
    set_target_address(start.address);
    navigate_to(m_target_address);
    flags().upload_in_progress = false;
}

void main_view::show_failure(const service::Failure& failure, FailureStage stage) {
    using service::FailureKind;
    switch (failure.kind) {
    case FailureKind::cancelled:
        return; // whoever cancelled it has already said what happens next
    case FailureKind::refused:
        // The service's own reason; the busy marks stay as they are.
        show_then_close(service_error_text(platform::to_utf16(failure.reason)),
                        resources::mb_information);
        return;
    case FailureKind::document_unreadable:
        // The file went (or became unreadable) after it was opened: say so, and
        // end the session as every failure of its start does.
        show_then_close(
            resources::filled_text(resources::str_document_unreadable,
                                   {m_document_path, platform::to_utf16(failure.reason)}),
            resources::mb_error);
        flags().upload_in_progress = false;
        return;
    case FailureKind::connection_lost:
    case FailureKind::invalid_credentials:
    case FailureKind::declined:
    case FailureKind::result_too_long:
    case FailureKind::not_completed:
    case FailureKind::file_not_written:
    case FailureKind::unexpected:
        break;
    }
    if (stage == FailureStage::renavigation) {
        show_string_then_close(resources::str_connection_lost);
        return;
    }
    if (!m_document) {
        // The tab stays, and so does the upload mark, until the user closes it.
        resources::show_string(resources::str_unexpected_error, resources::mb_error, handle());
        return;
    }
    const int text =
        is_xfa_form(m_document) ? resources::str_xfa_corrupted : resources::str_connection_lost;
    show_string_then_close(text);
    flags().upload_in_progress = false; // the plug-in's mark: the view may be gone by now
}

void main_view::start_renavigation(const char* name, JobWork<std::u16string> work) {
    if (m_exchange_running)
        return; // the page shown stays until the first one answers
    m_exchange_running = true;
    const platform::WindowHandle self = handle();
    start_job<std::u16string>(name, self, std::move(work),
                              [self](JobResult<std::u16string> result) {
                                  if (main_view* view = from_handle(self))
                                      view->on_renavigation(std::move(result));
                              });
}

void main_view::on_renavigation(JobResult<std::u16string> result) {
    m_exchange_running = false;
    if (!result.ok()) {
        show_failure(result.failure(), FailureStage::renavigation);
        return;
    }
    navigate_to(result.value());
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
    // A job still running for this view finds no window when it answers: its
    // result is dropped.
    flags().upload_in_progress = false;
    flags().session_tab_open = false;
    m_browser.destroy_window();
    // The signer finished: the copy fetched meanwhile now gets its name and
    // opens beside the original, whichever way the tab was closed.
    if (m_copy_session_end)
        m_copy_session_end->signal();
}

void main_view::start_signed_copy_fetch() {
    if (m_copy_session_end || !m_is_sign_session || m_envelope_id.empty() ||
        m_document_path.empty())
        return;
    platform::guarded("signed copy", [&] {
        // The settings worked for the session that is ending.
        auto request = signed_copy_request(
            service::ServiceSettings::current(), m_email, m_password, m_envelope_id,
            std::filesystem::path(platform::to_utf8(m_document_path)));
        if (!request)
            return;
        m_copy_session_end = std::make_shared<SessionEnd>();
        request->session_end = m_copy_session_end;
        start_signed_copy(std::move(*request));
    });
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

void main_view::on_begin_navigate(platform::WParam, platform::LParam) {
    navigate_to(m_target_address);
    flags().upload_in_progress = false;
}

void main_view::on_complete_page(platform::WParam, platform::LParam) {
    // Before the signing page was delivered, and in a Send session, there is no
    // envelope and recipient to ask for.
    if (m_envelope_id.empty() || m_recipient_email.empty())
        return;
    m_signing_completed = true;
    start_signed_copy_fetch();
    start_renavigation("reissue", [password = m_password, email = m_email, envelope = m_envelope_id,
                                   recipient = m_recipient_email](const JobControl&) {
        std::array<char, kReissuedAddressSize> address{};
        // A false result leaves the address empty: a blank page.
        reissue_recipient_token(text_of(password), envelope.c_str(), text_of(email),
                                recipient.c_str(), address);
        return platform::to_utf16(address.data());
    });
}

void main_view::on_send_complete_page(platform::WParam kind, platform::LParam) {
    if (kind == 3) {
        close_tab();
        return;
    }
    show_string_then_close(resources::str_document_sent);
}

void main_view::on_sign_page_end(platform::WParam, platform::LParam) {
    // The session is over: a copy held for it takes its name while the tab
    // closes (its reply is handled once this message is).
    if (m_copy_session_end)
        m_copy_session_end->signal();
    close_tab();
}

void main_view::on_web_connection_failed(platform::WParam, platform::LParam) {
    show_failure({service::FailureKind::connection_lost, {}}, FailureStage::session_start);
}

void main_view::on_send_save(platform::WParam, platform::LParam) {
    show_string_then_close(resources::str_draft_saved);
}

void main_view::on_send_cancel(platform::WParam, platform::LParam) {
    // No envelope before the sender page was delivered: nothing to go back to.
    if (m_envelope_id.empty())
        return;
    start_renavigation("console link", [email = m_email, password = m_password,
                                        envelope = m_envelope_id](const JobControl&) {
        std::string address;
        // The member console is asked for with the bare e-mail address.
        service::call_get_authentication_token(text_of(email), text_of(password), envelope,
                                               address);
        // An address longer than the room the console address has is no address.
        if (address.size() >= kAuthenticationAddressSize)
            address.clear();
        return platform::to_utf16(address);
    });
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
    show_failure({service::FailureKind::refused, platform::to_utf8(reason)},
                 FailureStage::session_start);
}

} // namespace session

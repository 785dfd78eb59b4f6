#include "session/workers.h"

#include "platform/boundary.h"
#include "platform/thread.h"
#include "platform/utf8.h"
#include "service/failures.h"
#include "session/main_view.h"
#include "session/registered_messages.h"
#include "session/text_encoding.h"
#include "session/usage_report.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace session {
namespace {

// The running session workers, so that the module's unload can wait for them.
struct WorkerCount {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

WorkerCount& worker_count() {
    static auto* instance = new WorkerCount; // lives as long as the process
    return *instance;
}

void worker_ended() {
    auto& count = worker_count();
    {
        std::lock_guard lock(count.mutex);
        --count.running;
    }
    count.ended.notify_all();
}

const char* address_of(const SignADocumentClientData& record) {
    return record.signing_address.data();
}
const char* address_of(const SendDocumentForSignatureClientData& record) {
    return record.sender_address.data();
}

// The hand-over of an obtained address, run on the UI thread as a task bound to
// the session view: a closed tab never sees it, and the view it touches lives.
template <typename Record>
void hand_over(const std::shared_ptr<Record>& record, std::u16string address,
               platform::WParam kind) {
    const platform::WindowHandle view_handle = record->session_view;
    platform::post_task(view_handle, [record, address = std::move(address), kind, view_handle] {
        main_view* view = main_view::from_handle(view_handle);
        if (!view || record->deliver.load() == 0)
            return;
        view->set_target_address(address);
        view->clear_pending();
        platform::post_message(view_handle, registered_messages().begin_navigate, kind,
                               reinterpret_cast<platform::LParam>(record.get()));
    });
}

enum class Outcome { obtained, failed, service_error };

template <typename Record>
int run_worker(const std::shared_ptr<Record>& record, const FlowStep<Record>& flow,
               platform::WParam kind, std::u16string_view action) {
    const platform::WindowHandle view = record->session_view;
    Outcome outcome = Outcome::failed;
    std::u16string reason;
    try {
        std::unique_ptr<char[]> document(load_document_base64(record->document_path.c_str()));
        std::unique_ptr<char[]> subject(encode_utf8(record->subject.c_str()));
        if (flow(*record, document.get(), subject.get()))
            outcome = Outcome::obtained;
    } catch (const service::QuarvelException& e) {
        outcome = Outcome::service_error;
        reason = platform::to_utf16(e.what());
    } catch (const char*) {
        // A plain failure text: no connection, or credentials the service refused.
    } catch (...) {
        // An unreadable document, or anything else: the session cannot go on.
        platform::log_failure("session worker");
    }

    const RegisteredMessages& messages = registered_messages();
    switch (outcome) {
    case Outcome::obtained:
        hand_over(record, platform::to_utf16(address_of(*record)), kind);
        // Reported whether or not the tab is still open: the session was started.
        send_usage_report(action, platform::to_utf16(text_of(record->email)));
        break;
    case Outcome::failed:
        platform::post_message(view, messages.web_connection_failed, 0, 0);
        break;
    case Outcome::service_error:
        platform::post_owned_message(view, messages.docusign_exception, 0,
                                     std::make_shared<std::u16string>(std::move(reason)));
        break;
    }
    return 0;
}

} // namespace

bool sign_flow_step(SignADocumentClientData& record, const char* document, const char* subject) {
    return run_sign_flow(text_of(record.email), text_of(record.password), document, subject,
                         record.signing_address, record.envelope_id, record.recipient_email);
}

bool send_flow_step(SendDocumentForSignatureClientData& record, const char* document,
                    const char* subject) {
    return run_send_flow(text_of(record.email), text_of(record.password), record.recipients,
                         record.recipient_count, document, subject, record.sender_address,
                         record.envelope_id);
}

int sign_worker(std::shared_ptr<SignADocumentClientData> record,
                FlowStep<SignADocumentClientData> flow) {
    return run_worker(record, flow, 1, u"Sign");
}

int send_worker(std::shared_ptr<SendDocumentForSignatureClientData> record,
                FlowStep<SendDocumentForSignatureClientData> flow) {
    return run_worker(record, flow, 2, u"Send");
}

bool start_session_worker(std::function<void()> body) {
    auto& count = worker_count();
    {
        std::lock_guard lock(count.mutex);
        ++count.running;
    }
    const bool started = platform::start_worker_thread(
        [body = std::move(body)] {
            // Counted down even when the body throws (the thread's guard logs it).
            struct Ended {
                ~Ended() { worker_ended(); }
            } ended;
            body();
        },
        "session");
    if (!started)
        worker_ended();
    return started;
}

int running_session_workers() {
    auto& count = worker_count();
    std::lock_guard lock(count.mutex);
    return count.running;
}

bool wait_for_session_workers(std::chrono::milliseconds deadline) {
    auto& count = worker_count();
    std::unique_lock lock(count.mutex);
    return count.ended.wait_for(lock, deadline, [&] { return count.running == 0; });
}

} // namespace session

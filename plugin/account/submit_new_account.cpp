#include "account/submit_new_account.h"

#include "service/failures.h"
#include "service/operations.h"
#include "session/exchange_on_worker.h"
#include "session/net_progress_bar.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace account {
namespace {

// What the worker owns: it may outlive the call that started it.
struct SignUpJob {
    std::u16string email;
    std::u16string name;
    std::u16string password;
    std::vector<char> message;
    bool created = false;

    ~SignUpJob() {
        // The password (and the refusal text) need not outlive the exchange.
        std::fill(password.begin(), password.end(), u'\0');
        std::fill(message.begin(), message.end(), '\0');
    }
};

void copy_bounded(std::span<char> buffer, const char* text) {
    if (buffer.empty())
        return;
    const std::size_t n = std::min(std::strlen(text), buffer.size() - 1);
    std::memcpy(buffer.data(), text, n);
    buffer[n] = '\0';
}

} // namespace

bool submit_new_account(std::u16string_view email, std::u16string_view name,
                        std::u16string_view password, std::span<char> message,
                        platform::WindowHandle owner) {
    auto job = std::make_shared<SignUpJob>();
    job->email = email;
    job->name = name;
    job->password = password;
    job->message.assign(std::max<std::size_t>(message.size(), 1), '\0');

    std::unique_ptr<session::NetProgressBar> dialog;
    std::shared_ptr<service::ConnectionCheck> check;
    if (!service::connection_ok || service::first_login_pending) {
        dialog = std::make_unique<session::NetProgressBar>();
        dialog->create_modeless(owner, true);
        check = dialog->connection_check();
    }
    bool ended = false;
    try {
        ended = session::run_exchange_on_worker(owner, [job, check] {
            job->created = service::call_new_account(job->email, job->name, job->password,
                                                     job->message, check.get());
        });
    } catch (const char* text) {
        // The text may lie in the worker's buffer: hand the caller its own copy.
        if (message.empty())
            throw service::QuarvelException(text ? text : ""); // no room for the plain text
        copy_bounded(message, text ? text : "");
        throw static_cast<const char*>(message.data());
    }
    // The dialog ended itself on the exchange's message before its end arrived;
    // the unique_ptr frees what is left of it.
    return ended && job->created;
}

} // namespace account

#include "account/usage_report_task.h"

#include "platform/thread.h"
#include "session/usage_report.h"

#include <atomic>
#include <memory>

namespace account {
namespace {

std::atomic<int>& in_flight() {
    static constinit std::atomic<int> count{0};
    return count;
}

} // namespace

int usage_reports_in_flight() {
    return in_flight().load();
}

void report_usage_in_background(std::u16string action, std::u16string email) {
    auto texts = std::make_shared<std::pair<std::u16string, std::u16string>>(std::move(action),
                                                                             std::move(email));
    ++in_flight();
    const auto send = [texts] {
        session::send_usage_report(texts->first, texts->second);
        --in_flight();
    };
    if (!platform::start_worker_thread(send, "usage-report"))
        send();
}

} // namespace account

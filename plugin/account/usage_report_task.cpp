/*
 * Passes usage reports on to the session layer's sender and reads its pending count as an int.
 */
#include "account/usage_report_task.h"

#include "session/usage_report.h"

namespace account {

int usage_reports_in_flight() {
    return static_cast<int>(session::usage_reports_pending());
}

void report_usage_in_background(std::u16string action, std::u16string email) {
    session::send_usage_report(action, email);
}

} // namespace account

// The usage report of a login or sign-up, sent without holding up the dialog.
#pragma once

#include <string>

namespace account {

/// Sends the usage report `action` for `email` from a worker thread of its own:
/// the report makes two exchanges without time-outs, which must not hold up the
/// UI thread, and nothing comes back from it. Falls back to sending it here when
/// no thread can be made.
void report_usage_in_background(std::u16string action, std::u16string email);

/// How many of those reports are still being sent (for tests that wait for them).
int usage_reports_in_flight();

} // namespace account

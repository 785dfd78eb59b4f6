// The usage report of a login or sign-up, sent without holding up the dialog.
#pragma once

#include <string>

namespace account {

/// Hands the usage report `action` for `email` to the report sender, which
/// makes its exchanges on its own thread in the order reports were made: the
/// dialog is never held up by the report server.
void report_usage_in_background(std::u16string action, std::u16string email);

/// How many reports are still waiting or being sent (for tests that wait for them).
int usage_reports_in_flight();

} // namespace account

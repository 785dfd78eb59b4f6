// The user's message for a settings file that cannot be used, in the loader's
// language: what is wrong, where (file, line, column), and what to do.
#pragma once

#include "service/service_settings.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace resources {

/// The whole message for `problem`.
std::u16string settings_problem_text(const service::SettingsProblem& problem);

/// Checks the settings in force. When they cannot be used, logs the fault and
/// shows it in an error box owned by `owner`, and returns false.
bool settings_usable_or_say_so(std::uint64_t owner = 0);

} // namespace resources

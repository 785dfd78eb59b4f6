// The basic e-mail check of the login dialogs.
#pragma once

#include <string_view>

namespace account {

/// Accepts a UTF-8 text when: it holds an "@" that is not its first character;
/// after that first "@" there is a "." that does not follow it directly and is
/// not the last character; and from that "." on there is no further "@". Only
/// these positions are looked at (no characters, blanks, case or length).
bool basic_email_check(std::string_view email);

} // namespace account

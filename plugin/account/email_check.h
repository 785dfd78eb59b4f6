// The e-mail checks of the login dialogs: the basic one of both login halves and
// the stricter one of the sign-up half.
#pragma once

#include <string>
#include <string_view>

namespace account {

/// Accepts a UTF-8 text when: it holds an "@" that is not its first character;
/// after that first "@" there is a "." that does not follow it directly and is
/// not the last character; and from that "." on there is no further "@". Only
/// these positions are looked at (no characters, blanks, case or length).
bool basic_email_check(std::string_view email);

/// The sign-up half's check, on a copy in which "A" to "Z" are lower-cased
/// (n: length, a: the first "@", d: the first "." after it, e: the last "."):
/// something before a single "@" and none of ( ) [ ] ; : < > , " there; d at
/// least two places after a and not last; a letter, digit or "_" right after
/// the "@"; only letters, digits and dots between d and e; and only letters
/// after e, which is not the last character. The characters between a + 2 and d
/// are not looked at, nor is the length.
bool sign_up_email_check(std::u16string_view email);

} // namespace account

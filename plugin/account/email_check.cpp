#include "account/email_check.h"

namespace account {

bool basic_email_check(std::string_view email) {
    const auto at = email.find('@');
    if (at == std::string_view::npos || at == 0)
        return false;
    const auto dot = email.find('.', at);
    if (dot == std::string_view::npos || dot == at + 1 || dot + 1 == email.size())
        return false;
    return email.find('@', dot) == std::string_view::npos;
}

namespace {

bool is_lower_letter(char16_t c) {
    return c >= u'a' && c <= u'z';
}
bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

bool sign_up_email_check(std::u16string_view email) {
    std::u16string text(email);
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    const std::size_t n = text.size();
    const std::size_t a = text.find(u'@');
    if (n < 1 || a == std::u16string::npos || a < 1)
        return false;
    if (text.find(u'@', a + 1) != std::u16string::npos)
        return false;
    if (text.substr(0, a).find_first_of(u"()[];:<>,\"") != std::u16string::npos)
        return false;
    const std::size_t d = text.find(u'.', a + 1);
    if (d == std::u16string::npos || d < a + 2)
        return false;
    if (d + 1 >= n)
        return false;
    const char16_t first = text[a + 1];
    if (!is_lower_letter(first) && !is_digit(first) && first != u'_')
        return false;
    const std::size_t e = text.rfind(u'.');
    for (std::size_t i = d + 1; i < e; ++i)
        if (text[i] != u'.' && !is_lower_letter(text[i]) && !is_digit(text[i]))
            return false;
    if (e == n - 1)
        return false;
    for (std::size_t i = e + 1; i < n; ++i)
        if (!is_lower_letter(text[i]))
            return false;
    return true;
}

} // namespace account

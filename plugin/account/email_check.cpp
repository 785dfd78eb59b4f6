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

} // namespace account

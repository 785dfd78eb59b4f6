#include "account/failure_boxes.h"

#include "platform/utf8.h"
#include "resources/resource_store.h"
#include "resources/strings.h"
#include "service/failures.h"

#include <string_view>

namespace account {
namespace {

using service::FailureKind;

void show_info(int string_id, platform::WindowHandle owner) {
    resources::show_string(string_id, resources::mb_information, owner);
}

// A failure's own reason, or the unexpected-error text when it has none.
void show_reason(const service::Failure& failure, platform::WindowHandle owner) {
    if (failure.kind == FailureKind::unexpected && failure.reason.empty()) {
        resources::show_string(resources::str_unexpected_error, resources::mb_error, owner);
        return;
    }
    resources::show_message(platform::to_utf16(failure.reason), resources::mb_information, owner);
}

} // namespace

void show_login_failure(const service::Failure& failure, platform::WindowHandle owner) {
    switch (failure.kind) {
    case FailureKind::cancelled:
        return;
    case FailureKind::invalid_credentials:
        resources::show_string(resources::str_invalid_credentials, resources::mb_question, owner);
        return;
    case FailureKind::connection_lost:
        show_info(resources::str_requires_internet, owner);
        return;
    default:
        show_reason(failure, owner);
        return;
    }
}

bool show_sign_up_failure(const service::Failure& failure, platform::WindowHandle owner) {
    switch (failure.kind) {
    case FailureKind::cancelled:
        return false;
    case FailureKind::invalid_credentials:
        show_info(resources::str_invalid_credentials, owner);
        return true;
    case FailureKind::connection_lost:
        show_info(resources::str_requires_internet, owner);
        return true;
    case FailureKind::declined: {
        // The service's own words for a refused sign-up, with their texts.
        const std::string_view said = failure.reason;
        if (said == service::kAccountAlreadyExists)
            show_info(resources::str_account_exists, owner);
        else if (said == service::kAwaitingActivation)
            show_info(resources::str_activate_account, owner);
        else
            show_reason(failure, owner);
        return true;
    }
    case FailureKind::refused:
        // An answered error: the user may correct the input and try again.
        resources::show_message(u"DocuSign: " + platform::to_utf16(failure.reason),
                                resources::mb_information, owner);
        return false;
    default:
        show_reason(failure, owner);
        return false;
    }
}

} // namespace account

// The sixteen registered window messages the plug-in's windows exchange. Each
// name is registered once, in the fixed order below, when the module loads;
// equal names give equal numbers everywhere in the process.
#pragma once

#include "platform/messages.h"

namespace session {

struct RegisteredMessages {
    platform::MessageId begin_navigate;
    platform::MessageId catch_on_complete_page;
    platform::MessageId catch_send_on_complete_page;
    platform::MessageId catch_sign_on_viewing_complete_page;
    platform::MessageId catch_sign_on_cancel_page;
    platform::MessageId catch_sign_on_decline_page;
    platform::MessageId progress_done; ///< registered with the others; nobody posts it
    platform::MessageId catch_sign_on_fax_pending_page;
    platform::MessageId web_connection_failed;
    platform::MessageId catch_send_on_save;
    platform::MessageId catch_send_on_cancel;
    platform::MessageId catch_send_on_error;
    platform::MessageId catch_send_on_session_end;
    platform::MessageId quarvel_connection_established;
    platform::MessageId quarvel_connection_time_out;
    platform::MessageId docusign_exception;
};

/// The registered names, in registration order.
inline constexpr const char* registered_message_names[16] = {
    "BEGIN_NAVIGATE",
    "CATCH_ON_COMPLETE_PAGE",
    "CATCH_SEND_ON_COMPLETE_PAGE",
    "CATCH_SIGN_ON_VIEWING_COMPLETE_PAGE",
    "CATCH_SIGN_ON_CANCEL_PAGE",
    "CATCH_SIGN_ON_DECLINE_PAGE",
    "PROGRESS_DONE",
    "CATCH_SIGN_ON_FAX_PENDING_PAGE",
    "WEB_CONNECTION_FAILED",
    "CATCH_SEND_ON_SAVE",
    "CATCH_SEND_ON_CANCEL",
    "CATCH_SEND_ON_ERROR",
    "CATCH_SEND_ON_SESSION_END",
    "QUARVEL_CONNECTION_ESTABLISHED",
    "QUARVEL_CONNECTION_TIME_OUT",
    "DOCUSIGN_EXCEPTION",
};

/// Registers the sixteen messages on first use (in the order above) and returns
/// their numbers. Thread-safe.
const RegisteredMessages& registered_messages();

} // namespace session

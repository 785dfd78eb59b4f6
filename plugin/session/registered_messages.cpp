#include "session/registered_messages.h"

namespace session {
namespace {

RegisteredMessages register_all() {
    platform::MessageId ids[16];
    // One at a time, in table order, so the numbers follow the table.
    for (int i = 0; i < 16; ++i)
        ids[i] = platform::register_window_message(registered_message_names[i]);
    return RegisteredMessages{ids[0], ids[1], ids[2],  ids[3],  ids[4],  ids[5],  ids[6],  ids[7],
                              ids[8], ids[9], ids[10], ids[11], ids[12], ids[13], ids[14], ids[15]};
}

} // namespace

const RegisteredMessages& registered_messages() {
    static const RegisteredMessages messages = register_all();
    return messages;
}

} // namespace session

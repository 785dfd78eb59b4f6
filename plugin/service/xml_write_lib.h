// The request writers the module exports, so another module can obtain the exact
// request texts the plug-in sends, without sending anything. The signatures are
// fixed (the module's linker script names them): every text is a plain char*,
// zero-terminated UTF-8; a null text counts as empty. Each writer first empties
// `out`, then writes one whole request text and its closing zero byte. `out` is
// the caller's and must have room for the whole text: there is no size
// parameter. The writers keep no state and may run on several threads at once.
#pragma once

#include "hostapi/export.h"

namespace DocuSign {

class QV_EXPORT XMLWriteLib {
  public:
    /// The CreateEnvelope request; `count` e-mail addresses from `emails` (none
    /// when `count` is 0 or less or `emails` is null); `user_name` is used only
    /// when `use_user_name` is set. Each call writes a fresh transaction ID (in
    /// TransactionID and in the hidden custom field), as the plug-in's own
    /// requests carry: 36 characters twice, which `out` must have room for too.
    static void write_to_string_create_envelope(char* out, char* pdf_bytes, char* username,
                                                char* password, char* account_id, char** emails,
                                                int count, bool use_user_name, char* user_name,
                                                char* subject);
    static void write_to_string_send_envelope(char* out, char* username, char* password,
                                              char* envelope_id, char* account_id);
    static void write_to_string_request_sender_token(char* out, char* username, char* password,
                                                     char* account_id, char* envelope_id,
                                                     char* return_url);
    static void write_to_string_request_recipient_token(char* out, char* username, char* password,
                                                        char* envelope_id, char* user_name,
                                                        char* email, char* app_title);
    /// The GetAuthenticationToken request that opens `envelope_id`.
    static void write_to_string_get_link(char* out, char* username, char* password,
                                         char* envelope_id);
};

} // namespace DocuSign

/*
 * Builds service requests as text in a buffer the caller owns. The public methods turn raw
 * pointers into string views, pack them into the body type of one request and hand that to write,
 * which adds the credentials and current settings and copies the finished text out. The views
 * borrow the caller's memory, so the arguments must stay unchanged until the call returns.
 */
#include "service/xml_write_lib.h"

#include "platform/boundary.h"
#include "service/soap_writer.h"
#include "service/transaction_id.h"

#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace DocuSign {
namespace {

std::string_view text(const char* p) {
    // A string view built from a null pointer is undefined behaviour, so null is turned into an
    // empty view first.
    return p ? std::string_view(p) : std::string_view();
}

// The exported writers are called across a module boundary with no way to
// report an error, so nothing may escape them: on any failure (a settings
// file that cannot be read, memory) the output is left empty.
template <typename Body>
void write(char* out, const char* username, const char* password, const Body& body) {
    if (!out)
        return;
    out[0] = '\0';
    platform::guarded("request writer", [&] {
        const service::ServiceSettings& s = service::ServiceSettings::current();
        std::string request;
        service::write_soap_request(request, {text(username), text(password), s.ws_nonce}, body, s);
        // The copy comes last, so a failure while the text is built leaves only the empty string
        // set above. The extra byte is the closing zero that c_str() supplies.
        std::memcpy(out, request.c_str(), request.size() + 1);
    });
}

} // namespace

void XMLWriteLib::write_to_string_create_envelope(char* out, char* pdf_bytes, char* username,
                                                  char* password, char* account_id, char** emails,
                                                  int count, bool use_user_name, char* user_name,
                                                  char* subject) {
    if (!out)
        return;
    // Emptied here as well as in write, because building the list or the ID can fail before write
    // is reached.
    out[0] = '\0';
    platform::guarded("request writer", [&] {
        std::vector<std::string_view> list;
        if (emails)
            for (int i = 0; i < count; ++i)
                list.push_back(text(emails[i]));
        // The same request the plug-in sends: a fresh transaction ID each time.
        const std::string transaction_id = service::new_transaction_id();
        // The body only borrows: list and transaction_id must outlive the write call below, so all
        // three stay in this one scope.
        service::CreateEnvelopeBody body{text(account_id), text(pdf_bytes), list,
                                         use_user_name,    text(user_name), text(subject),
                                         transaction_id};
        write(out, username, password, body);
    });
}

void XMLWriteLib::write_to_string_send_envelope(char* out, char* username, char* password,
                                                char* envelope_id, char* account_id) {
    write(out, username, password, service::SendEnvelopeBody{text(envelope_id), text(account_id)});
}

void XMLWriteLib::write_to_string_request_sender_token(char* out, char* username, char* password,
                                                       char* account_id, char* envelope_id,
                                                       char* return_url) {
    // Account first, then envelope, the reverse of SendEnvelopeBody above. Both are plain texts,
    // so the compiler would not notice a swap.
    write(out, username, password,
          service::RequestSenderTokenBody{text(account_id), text(envelope_id), text(return_url)});
}

void XMLWriteLib::write_to_string_request_recipient_token(char* out, char* username, char* password,
                                                          char* envelope_id, char* user_name,
                                                          char* email, char* app_title) {
    write(out, username, password,
          service::RequestRecipientTokenBody{text(envelope_id), text(user_name), text(email),
                                             text(app_title)});
}

void XMLWriteLib::write_to_string_get_link(char* out, char* username, char* password,
                                           char* envelope_id) {
    write(out, username, password, service::GetAuthenticationTokenBody{text(envelope_id)});
}

} // namespace DocuSign

#include "session/session_job.h"

#include "platform/utf8.h"
#include "session/flows.h"
#include "session/text_encoding.h"
#include "session/usage_report.h"

#include <array>
#include <memory>

namespace session {

bool run_session_flow(const SessionRequest& request, DocumentFile& document, const char* subject,
                      SessionStart& start) {
    std::array<char, kTokenAddressSize> address{};
    std::array<char, kEnvelopeIdSize> envelope_id{};
    bool obtained = false;
    // The document as the lost-answer memory knows it: member, file, content
    // (hashed only if that memory needs it).
    DocumentIdentity key(text_of(request.email), request.document_path,
                         [&document] { return document.content_hash(); });
    if (request.kind == SessionKind::sign) {
        std::array<char, kRecipientEmailSize> recipient{};
        obtained = run_sign_flow(text_of(request.email), text_of(request.password), document,
                                 subject, address, envelope_id, recipient, &key, request.upload);
        start.recipient_email = recipient.data();
    } else {
        // No recipients: the sender adds them on DocuSign's page.
        obtained = run_send_flow(text_of(request.email), text_of(request.password), nullptr, 0,
                                 document, subject, address, envelope_id, &key, request.upload);
    }
    start.envelope_id = envelope_id.data();
    start.address = platform::to_utf16(address.data());
    return obtained;
}

SessionStart run_session(const SessionRequest& request, const SessionFlow& flow) {
    DocumentFile document(request.document_path.c_str());
    std::unique_ptr<char[]> subject(encode_utf8(request.subject.c_str()));
    SessionStart start;
    if (!flow(request, document, subject.get(), start))
        throw service::OperationFailed(service::FailureKind::result_too_long);
    // Reported whether or not the tab is still open: the session was started.
    send_usage_report(request.kind == SessionKind::sign ? u"Sign" : u"Send",
                      platform::to_utf16(text_of(request.email)));
    return start;
}

} // namespace session

// The work of a Sign or Send session: read the document, run the flow that
// yields the address of DocuSign's page, and say what the session tab needs of
// it. It runs as a job (job.h) on a worker while the session tab shows its
// waiting page; the tab's view gets the result, bound to its window.
#pragma once

#include "service/soap_transport.h"
#include "session/document_file.h"
#include "session/job.h"
#include "session/session_state.h"

#include <functional>
#include <string>

namespace session {

enum class SessionKind { sign, send };

/// What a session's work is given, by value.
struct SessionRequest {
    SessionKind kind = SessionKind::sign;
    SharedSecret email;
    SharedSecret password;
    std::u16string document_path;
    std::u16string subject; ///< the document's file name
    /// Watches the document's upload: progress and the session's cancel flag.
    /// Set by the job around its work, for as long as the work runs.
    service::UploadWatch upload;
};

/// What a session's work yields.
struct SessionStart {
    std::u16string address;      ///< the signing page (Sign) or the sender page (Send)
    std::string envelope_id;     ///< the envelope created for the document
    std::string recipient_email; ///< Sign: the signer, as SendEnvelope named them
};

/// The step that obtains the address from the document (its Base64 text, read
/// as the upload goes) and the subject (UTF-8); false when a result did not fit
/// its room. Throws what the operations throw.
using SessionFlow = std::function<bool(const SessionRequest& request, DocumentFile& document,
                                       const char* subject, SessionStart& start)>;

/// The flows of the two commands: run_sign_flow and run_send_flow.
bool run_session_flow(const SessionRequest& request, DocumentFile& document, const char* subject,
                      SessionStart& start);

/// The whole work: opens the document (DocumentFile: it is read and encoded
/// while CreateEnvelope goes out, never held whole), encodes the subject as
/// UTF-8, runs `flow`, and after a success sends the usage report ("Sign" or
/// "Send"), also when the tab has been closed meanwhile (the session was
/// started). Throws what the flow throws, DocumentReadError for a document
/// that cannot be opened or read to its end, and
/// OperationFailed(result_too_long) when the flow answered false. Worker thread.
SessionStart run_session(const SessionRequest& request,
                         const SessionFlow& flow = &run_session_flow);

} // namespace session

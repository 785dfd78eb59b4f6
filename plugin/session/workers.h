// The Sign and Send workers: one thread per session runs the flow while the
// session tab shows its waiting page, then reports the outcome to the session
// view once, on the UI thread.
//
// Outcomes:
//  - an address was obtained: a task bound to the session view hands it over
//    (if the view still lives and still waits for it: set_target_address, clear
//    its pending mark, post BEGIN_NAVIGATE), and the usage report goes out on
//    the worker whether or not the tab is still open;
//  - the flow returned false, raised a plain failure text, the document could
//    not be read or anything else went wrong: WEB_CONNECTION_FAILED (0, 0);
//  - the service answered with an error (QuarvelException): DOCUSIGN_EXCEPTION
//    with the text as an owned payload (a std::u16string, freed after delivery or
//    when the message is dropped).
// Every message is posted to the view's handle: a closed tab's messages are dropped.
#pragma once

#include "session/session_state.h"

#include <chrono>
#include <functional>
#include <memory>

namespace session {

/// The step of a worker that obtains the address: fills the record's buffers
/// from the document (Base64) and subject (UTF-8) texts; true when it got one.
template <typename Record>
using FlowStep = std::function<bool(Record& record, const char* document, const char* subject)>;

/// The flow steps of the two commands: run_sign_flow and run_send_flow on the
/// record's texts and buffers.
bool sign_flow_step(SignADocumentClientData& record, const char* document, const char* subject);
bool send_flow_step(SendDocumentForSignatureClientData& record, const char* document,
                    const char* subject);

/// The thread bodies. Each returns 0; nothing escapes them.
int sign_worker(std::shared_ptr<SignADocumentClientData> record,
                FlowStep<SignADocumentClientData> flow = &sign_flow_step);
int send_worker(std::shared_ptr<SendDocumentForSignatureClientData> record,
                FlowStep<SendDocumentForSignatureClientData> flow = &send_flow_step);

/// Starts `body` on a new worker thread counted as a running session worker
/// until it returns. False (and nothing counted) when no thread could be made.
bool start_session_worker(std::function<void()> body);

/// Workers started with start_session_worker that have not ended yet. Thread-safe.
int running_session_workers();

/// Waits until no session worker runs, at most `deadline`; true when none runs.
bool wait_for_session_workers(std::chrono::milliseconds deadline);

} // namespace session

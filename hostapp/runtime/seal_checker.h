// Checks the signatures of opened documents off the UI thread.
//
// One worker thread takes the checks in order (poppler's signature checking may
// not run twice at once, see signatures.h). A check's report comes back to the
// UI thread through the default GLib main context, bound to the tab it is for:
// it is handed on only while the checker lives and the check was neither
// withdrawn (its tab closed) nor replaced by a newer check of the same tab. The
// reports wait under the checker's lock, so what the worker wrote is seen by the
// UI thread that reads them.
#pragma once

#include "hostapi/host_api.h"
#include "runtime/signatures.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvhost {

class SealChecker {
  public:
    /// Called on the UI thread with a tab's report.
    using Done = std::function<void(QvTabId tab, const SignatureReport& report)>;

    /// UI thread: the one whose main context (the default) runs the replies.
    SealChecker(std::shared_ptr<const TrustedIssuers> issuers, Done done);
    /// Withdraws every check, cancels the one running and waits for the worker.
    ~SealChecker();
    SealChecker(const SealChecker&) = delete;
    SealChecker& operator=(const SealChecker&) = delete;

    /// Queues a check of the tab's document bytes (shared, not copied). UI thread.
    void check(QvTabId tab, std::shared_ptr<const std::vector<unsigned char>> file);
    /// The tab is gone: its check is cancelled and its report will not come. UI thread.
    void withdraw(QvTabId tab);
    /// True while the tab's check has not reported. UI thread.
    bool pending(QvTabId tab) const { return m_pending.count(tab) != 0; }

  private:
    struct Job;
    struct Reply;
    struct Queue;

    static void run_worker(std::shared_ptr<Queue> queue, std::uint64_t number,
                           std::shared_ptr<const TrustedIssuers> issuers);
    static int deliver(void* number);
    void take_replies();

    Done m_done;
    /// The checker's number in the registry of live checkers: the worker's wake-up
    /// of the UI thread carries it, never a pointer, and finds a gone checker gone.
    std::uint64_t m_number = 0;
    std::shared_ptr<Queue> m_queue;
    std::map<QvTabId, std::uint64_t> m_pending; ///< tab -> the ticket of its newest check
    std::uint64_t m_next_ticket = 1;
    std::thread m_worker;
};

} // namespace qvhost

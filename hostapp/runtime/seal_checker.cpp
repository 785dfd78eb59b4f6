/*
 * Checks the signatures of documents on one worker thread and hands the reports to the UI thread.
 * check() queues a job with a fresh ticket, the worker runs it and leaves a reply in the shared
 * queue, and an idle callback finds the checker by number and lets it take the replies. A reply
 * counts only while its ticket is still the pending one of its tab, which filters out withdrawn
 * and replaced checks. m_pending has no lock, so check(), withdraw() and the destructor belong on
 * the UI thread.
 */
#include "runtime/seal_checker.h"

#include <gio/gio.h>

namespace qvhost {

struct SealChecker::Job {
    QvTabId tab = 0;
    std::uint64_t ticket = 0;
    std::shared_ptr<const std::vector<unsigned char>> file;
    // Job has no destructor, so whoever removes one from the queue must release this by hand.
    GCancellable* cancellable = nullptr; ///< owned
};

struct SealChecker::Reply {
    QvTabId tab = 0;
    std::uint64_t ticket = 0;
    SignatureReport report;
};

// What the UI thread and the worker share; everything in it under the mutex.
struct SealChecker::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::deque<Reply> replies; ///< ended checks, for the UI thread to take
    bool stop = false;
    QvTabId running_tab = 0;
    // Borrowed from the worker's job. The worker clears it under the mutex before releasing the
    // object, so it may be cancelled only with the mutex held.
    GCancellable* running = nullptr; ///< the running job's, while it runs
};

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::uint64_t, SealChecker*> checkers;
    // Numbers are not reused, so a late wake-up cannot reach a newer checker by mistake.
    std::uint64_t next = 1;
};

Registry& registry() {
    static Registry* r = new Registry; // lives as long as the process
    return *r;
}

} // namespace

SealChecker::SealChecker(std::shared_ptr<const TrustedIssuers> issuers, Done done)
    : m_done(std::move(done)), m_queue(std::make_shared<Queue>()) {
    {
        std::lock_guard lock(registry().mutex);
        m_number = registry().next++;
        registry().checkers.emplace(m_number, this);
    }
    // The worker gets the queue and the number but not `this`, so it does not touch the checker's
    // members.
    m_worker = std::thread(&SealChecker::run_worker, m_queue, m_number, std::move(issuers));
}

SealChecker::~SealChecker() {
    // Wake-ups still on their way find the checker gone.
    {
        std::lock_guard lock(registry().mutex);
        registry().checkers.erase(m_number);
    }
    m_pending.clear();
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stop = true;
        for (auto& job : m_queue->jobs)
            g_object_unref(job.cancellable);
        m_queue->jobs.clear();
        m_queue->replies.clear();
        // Cancelling the running check shortens the wait in join() below.
        if (m_queue->running)
            g_cancellable_cancel(m_queue->running);
    }
    m_queue->wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

// A second check of a tab replaces the first. If the tickets are 4 and 5 and reply 4 is already
// queued, take_replies drops it because m_pending holds 5.
void SealChecker::check(QvTabId tab, std::shared_ptr<const std::vector<unsigned char>> file) {
    withdraw(tab);
    const std::uint64_t ticket = m_next_ticket++;
    m_pending[tab] = ticket;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->jobs.push_back(Job{tab, ticket, std::move(file), g_cancellable_new()});
    }
    m_queue->wake.notify_one();
}

void SealChecker::withdraw(QvTabId tab) {
    if (!m_pending.erase(tab))
        return;
    std::lock_guard lock(m_queue->mutex);
    std::erase_if(m_queue->jobs, [tab](Job& job) {
        if (job.tab != tab)
            return false;
        g_object_unref(job.cancellable);
        return true;
    });
    // A running job cannot be taken out of the queue any more; once cancelled, it ends without a
    // reply.
    if (m_queue->running && m_queue->running_tab == tab)
        g_cancellable_cancel(m_queue->running);
}

void SealChecker::run_worker(std::shared_ptr<Queue> queue, std::uint64_t number,
                             std::shared_ptr<const TrustedIssuers> issuers) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(queue->mutex);
            // The condition is tested under the mutex before sleeping, so a job queued while the
            // worker was busy is not missed.
            queue->wake.wait(lock, [&] { return queue->stop || !queue->jobs.empty(); });
            if (queue->stop)
                return;
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            queue->running_tab = job.tab;
            queue->running = job.cancellable;
        }
        std::optional<SignatureReport> report;
        // Runs without the mutex, so the UI thread can queue or withdraw jobs meanwhile.
        if (!g_cancellable_is_cancelled(job.cancellable))
            report = check_signatures(job.file, *issuers, job.cancellable);
        job.file.reset();
        {
            std::lock_guard lock(queue->mutex);
            queue->running = nullptr;
            queue->running_tab = 0;
            // A document poppler showed but whose signatures it cannot read reports none.
            if (!g_cancellable_is_cancelled(job.cancellable) && !queue->stop)
                queue->replies.push_back(
                    Reply{job.tab, job.ticket, report ? std::move(*report) : SignatureReport{}});
        }
        g_object_unref(job.cancellable);
        // Passes the number and not a pointer, as the checker may be gone when the idle callback
        // runs.
        g_idle_add(&SealChecker::deliver, GSIZE_TO_POINTER(static_cast<gsize>(number)));
    }
}

int SealChecker::deliver(void* number) {
    SealChecker* checker = nullptr;
    {
        std::lock_guard lock(registry().mutex);
        const auto it = registry().checkers.find(GPOINTER_TO_SIZE(number));
        if (it != registry().checkers.end())
            checker = it->second;
    }
    // Checkers are made and destroyed on the UI thread, which runs this.
    if (checker)
        checker->take_replies();
    return G_SOURCE_REMOVE;
}

void SealChecker::take_replies() {
    std::deque<Reply> replies;
    {
        std::lock_guard lock(m_queue->mutex);
        // Taken out in one go so that m_done runs without the mutex and may call check() or
        // withdraw(), which lock it.
        replies.swap(m_queue->replies);
    }
    for (const auto& reply : replies) {
        const auto it = m_pending.find(reply.tab);
        if (it == m_pending.end() || it->second != reply.ticket)
            continue; // withdrawn, or a newer check of the tab is on its way
        // Erased before the callback, which may start a new check of the same tab and so make a
        // new entry.
        m_pending.erase(it);
        if (m_done)
            m_done(reply.tab, reply.report);
    }
}

} // namespace qvhost

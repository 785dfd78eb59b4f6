#include "runtime/seal_checker.h"

#include <gio/gio.h>

namespace qvhost {

struct SealChecker::Job {
    QvTabId tab = 0;
    std::uint64_t ticket = 0;
    std::shared_ptr<const std::vector<unsigned char>> file;
    GCancellable* cancellable = nullptr; ///< owned
};

// What the UI thread and the worker share; everything in it under the mutex.
struct SealChecker::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stop = false;
    QvTabId running_tab = 0;
    GCancellable* running = nullptr; ///< the running job's, while it runs
};

// A report on its way to the UI thread: everything it needs, by value.
struct SealChecker::Reply {
    std::weak_ptr<Anchor> anchor;
    QvTabId tab = 0;
    std::uint64_t ticket = 0;
    SignatureReport report;
};

SealChecker::SealChecker(std::shared_ptr<const TrustedIssuers> issuers, Done done)
    : m_done(std::move(done)), m_anchor(std::make_shared<Anchor>(Anchor{this})),
      m_queue(std::make_shared<Queue>()) {
    m_worker = std::thread(&SealChecker::run_worker, m_queue, std::weak_ptr<Anchor>(m_anchor),
                           std::move(issuers));
}

SealChecker::~SealChecker() {
    // Replies still on their way find the anchor gone.
    m_anchor.reset();
    m_pending.clear();
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stop = true;
        for (auto& job : m_queue->jobs)
            g_object_unref(job.cancellable);
        m_queue->jobs.clear();
        if (m_queue->running)
            g_cancellable_cancel(m_queue->running);
    }
    m_queue->wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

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
    if (m_queue->running && m_queue->running_tab == tab)
        g_cancellable_cancel(m_queue->running);
}

void SealChecker::run_worker(std::shared_ptr<Queue> queue, std::weak_ptr<Anchor> anchor,
                             std::shared_ptr<const TrustedIssuers> issuers) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(queue->mutex);
            queue->wake.wait(lock, [&] { return queue->stop || !queue->jobs.empty(); });
            if (queue->stop)
                return;
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            queue->running_tab = job.tab;
            queue->running = job.cancellable;
        }
        std::optional<SignatureReport> report;
        if (!g_cancellable_is_cancelled(job.cancellable))
            report = check_signatures(*job.file, *issuers, job.cancellable);
        bool cancelled = false;
        {
            std::lock_guard lock(queue->mutex);
            queue->running = nullptr;
            queue->running_tab = 0;
            cancelled = g_cancellable_is_cancelled(job.cancellable);
        }
        g_object_unref(job.cancellable);
        job.file.reset();
        if (cancelled)
            continue;
        // A document poppler showed but whose signatures it cannot read reports none.
        auto* reply =
            new Reply{anchor, job.tab, job.ticket, report ? std::move(*report) : SignatureReport{}};
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &SealChecker::deliver, reply,
                        [](gpointer p) { delete static_cast<Reply*>(p); });
    }
}

int SealChecker::deliver(void* data) {
    auto* reply = static_cast<Reply*>(data);
    if (auto anchor = reply->anchor.lock())
        anchor->checker->receive(reply->tab, reply->ticket, reply->report);
    return G_SOURCE_REMOVE;
}

void SealChecker::receive(QvTabId tab, std::uint64_t ticket, const SignatureReport& report) {
    const auto it = m_pending.find(tab);
    if (it == m_pending.end() || it->second != ticket)
        return; // withdrawn, or a newer check of the tab is on its way
    m_pending.erase(it);
    if (m_done)
        m_done(tab, report);
}

} // namespace qvhost

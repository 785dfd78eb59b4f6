#include "session/usage_report.h"

#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "platform/boundary.h"
#include "platform/http.h"
#include "platform/log.h"
#include "service/service_settings.h"
#include "session/text_encoding.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace session {
namespace {

constexpr std::size_t kMaxEmailUnits = 225;
constexpr std::size_t kBlock = 16;
// Only the key and the token at the start of the first answer matter; a server
// that sends more is not read further.
constexpr std::size_t kMaxAnswerBytes = 4096;

// The report text through the host's own UTF-8 encoder (18/2, 18/40, 17/45).
std::string host_utf8(const std::u16string& text) {
    hostapi::HostWideString wide(text);
    hostapi::HostByteString bytes;
    if (!wide || !bytes)
        return {};
    hostapi::host_call(hostapi::ops::wide_string_to_utf8)(wide.get(), bytes.get());
    return bytes.bytes();
}

// A report as it waits in the queue: its text, and the address and limits in
// force when it was made.
struct PendingReport {
    std::string text_utf8;
    std::string url;
    platform::HttpPlainOptions limits;
};

// The two exchanges of one report. Failures are logged and otherwise ignored:
// the report is fire-and-forget.
void deliver(const PendingReport& report, const std::atomic<bool>& cancel) {
    platform::HttpPlainOptions limits = report.limits;
    limits.cancel = &cancel;
    std::string first_answer;
    try {
        first_answer = platform::http_get(report.url + "?do=first", limits).body;
    } catch (const platform::HttpError& e) {
        platform::log_line(std::string("usage report: ") + e.what());
    }
    if (cancel)
        return;
    const ReportKey key = split_first_answer(first_answer);
    const std::string field = encipher_report(report.text_utf8, key.key) + key.token;
    try {
        platform::http_post_form(report.url, "v", field, limits); // nothing of the answer matters
    } catch (const platform::HttpError& e) {
        platform::log_line(std::string("usage report: ") + e.what());
    }
}

// One sender thread and its queue. A stopped sender is left to its thread and
// a new one takes its place, so a sender that missed its stop bound never
// picks up reports made after the stop.
struct Sender {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PendingReport> queue;
    bool busy = false;
    bool stopping = false;
    bool finished = false;
    std::atomic<bool> cancel{false};

    void run() {
        for (;;) {
            PendingReport next;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    break;
                next = std::move(queue.front());
                queue.pop_front();
                busy = true;
            }
            platform::guarded("usage report", [&] { deliver(next, cancel); });
            {
                std::lock_guard lock(mutex);
                busy = false;
            }
            changed.notify_all();
        }
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }

    bool idle() const { return queue.empty() && !busy; }
};

// The sender in service, if any. Never destroyed: no static destructor runs in
// a module loaded into someone else's process.
struct Senders {
    std::mutex mutex;
    std::shared_ptr<Sender> sender;
    std::thread thread;
};

Senders& senders() {
    static Senders* s = new Senders;
    return *s;
}

std::shared_ptr<Sender> current_sender() {
    std::lock_guard lock(senders().mutex);
    return senders().sender;
}

void enqueue(PendingReport report) {
    Senders& all = senders();
    std::shared_ptr<Sender> sender;
    {
        std::lock_guard lock(all.mutex);
        if (!all.sender) {
            auto fresh = std::make_shared<Sender>();
            all.thread = std::thread([fresh] { fresh->run(); });
            all.sender = std::move(fresh);
        }
        sender = all.sender;
    }
    {
        std::lock_guard lock(sender->mutex);
        sender->queue.push_back(std::move(report));
    }
    sender->changed.notify_all();
}

void make_report(std::u16string_view action, std::u16string_view email) {
    if (email.size() > kMaxEmailUnits)
        return;
    const service::ServiceSettings& settings = service::ServiceSettings::current();
    if (settings.usage_report_url.empty())
        return;
    PendingReport report;
    std::u16string text(email);
    text += u",";
    text += action;
    report.text_utf8 = host_utf8(text);
    report.url = settings.usage_report_url;
    report.limits.connect_timeout =
        std::chrono::milliseconds(settings.usage_report_connect_timeout_ms);
    report.limits.total_timeout = std::chrono::milliseconds(settings.usage_report_timeout_ms);
    report.limits.max_answer_bytes = kMaxAnswerBytes;
    enqueue(std::move(report));
}

} // namespace

ReportKey split_first_answer(std::string_view answer) {
    const auto pair = answer.find("\r\n");
    if (pair == std::string_view::npos)
        return {std::string(answer), {}};
    return {std::string(answer.substr(0, pair)), std::string(answer.substr(pair + 2))};
}

std::string key_block(std::string_view key) {
    std::string block(kBlock, '\0');
    for (std::size_t i = 0; i < kBlock && i < key.size() && key[i] != '\0'; ++i)
        block[i] = key[i];
    return block;
}

std::string encipher_report(std::string_view report_utf8, std::string_view key) {
    std::vector<unsigned char> context(QV_CIPHER_CONTEXT_SIZE, 0);
    const std::string block = key_block(key);
    const unsigned char zero_iv[kBlock] = {};
    hostapi::host_call(hostapi::ops::cipher_set_key)(
        context.data(), static_cast<int>(kBlock),
        reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(kBlock));
    hostapi::host_call(hostapi::ops::cipher_set_iv)(context.data(), zero_iv);
    const std::size_t padded = (report_utf8.size() + kBlock - 1) / kBlock * kBlock;
    if (padded == 0)
        return {};
    std::vector<unsigned char> plain(padded, 0);
    std::copy(report_utf8.begin(), report_utf8.end(), plain.begin());
    std::vector<unsigned char> cipher(padded, 0);
    hostapi::host_call(hostapi::ops::cipher_encipher)(context.data(), cipher.data(), plain.data(),
                                                      static_cast<int>(padded));
    return encode_hex_upper(cipher.data(), cipher.size());
}

bool wait_for_usage_reports(std::chrono::milliseconds limit) {
    std::shared_ptr<Sender> sender = current_sender();
    if (!sender)
        return true;
    std::unique_lock lock(sender->mutex);
    return sender->changed.wait_for(lock, limit, [&] { return sender->idle(); });
}

std::size_t usage_reports_pending() {
    std::shared_ptr<Sender> sender = current_sender();
    if (!sender)
        return 0;
    std::lock_guard lock(sender->mutex);
    return sender->queue.size() + (sender->busy ? 1 : 0);
}

bool stop_usage_reports(std::chrono::milliseconds limit) {
    std::shared_ptr<Sender> sender;
    std::thread thread;
    {
        std::lock_guard lock(senders().mutex);
        sender = std::move(senders().sender);
        thread = std::move(senders().thread);
    }
    if (!sender)
        return true;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(sender->mutex);
        sender->stopping = true;
        sender->cancel = true; // the exchange in flight gives up within a tenth of a second
        dropped = sender->queue.size();
        sender->queue.clear();
    }
    sender->changed.notify_all();
    if (dropped > 0)
        platform::log_line("usage report: " + std::to_string(dropped) +
                           " report(s) dropped at unload");
    bool ended = false;
    {
        std::unique_lock lock(sender->mutex);
        ended = sender->changed.wait_for(lock, limit, [&] { return sender->finished; });
    }
    if (ended) {
        thread.join();
    } else {
        platform::log_line("usage report: the sender did not end in time");
        thread.detach(); // it holds its own sender and ends with its exchange
    }
    return ended;
}

void send_usage_report(std::u16string_view action, std::u16string_view email) {
    platform::guarded("usage report", [&] { make_report(action, email); });
}

} // namespace session

#include "session/upload_progress.h"

#include "platform/utf8.h"
#include "resources/strings.h"
#include "session/document_limit.h"

#include <nlohmann/json.hpp>

namespace session {
namespace {} // namespace

UploadProgress::UploadProgress(std::function<void(const UploadTick&)> report,
                               std::chrono::milliseconds gap)
    : m_report(std::move(report)), m_gap(gap) {}

void UploadProgress::uploaded(std::uint64_t sent, std::uint64_t total) noexcept {
    uploaded_at(sent, total, Clock::now());
}

void UploadProgress::uploaded_at(std::uint64_t sent, std::uint64_t total,
                                 Clock::time_point now) noexcept {
    if (total == 0)
        return;
    if (!m_start)
        m_start = now;
    const bool finished = sent >= total;
    // The first report of the end goes out at once; before and after it, one
    // per gap. Reports go on while the answer is awaited: the page may have
    // loaded only now, and each report asks it whether Cancel was pressed.
    if (m_last && now - *m_last < m_gap && !(finished && !m_finished))
        return;
    m_last = now;
    m_finished = finished;
    UploadTick tick{std::min(sent, total), total, std::nullopt};
    const auto elapsed = std::chrono::duration<double>(now - *m_start).count();
    if (finished)
        tick.seconds_left = 0;
    else if (sent > 0 && elapsed >= 0.5)
        tick.seconds_left = static_cast<std::int64_t>(
            static_cast<double>(total - sent) * elapsed / static_cast<double>(sent) + 0.999);
    try {
        m_report(tick);
    } catch (...) {
        // A report that cannot be posted is simply not shown.
    }
}

UploadTexts upload_texts(const UploadTick& tick) {
    using namespace resources;
    const std::u16string separator = load_text(str_decimal_separator);
    const char16_t sep = separator.empty() ? u'.' : separator.front();
    UploadTexts texts;
    texts.heading = load_text(str_upload_heading);
    texts.sent = filled_text(str_upload_sent,
                             {megabytes_text(tick.sent, sep), megabytes_text(tick.total, sep)});
    if (tick.seconds_left) {
        const std::int64_t s = *tick.seconds_left;
        texts.left =
            s < 120 ? filled_text(str_upload_seconds_left, {platform::to_utf16(std::to_string(s))})
                    : filled_text(str_upload_minutes_left,
                                  {platform::to_utf16(std::to_string((s + 59) / 60))});
    }
    texts.cancel = load_text(str_upload_cancel);
    return texts;
}

std::string upload_progress_script(const UploadTick& tick, const UploadTexts& texts) {
    // The texts go in as JSON strings: whatever they hold, they stay texts.
    const nlohmann::json args = {
        {"percent", tick.percent()},
        {"heading", platform::to_utf8(texts.heading)},
        {"sent", platform::to_utf8(texts.sent)},
        {"left", platform::to_utf8(texts.left)},
        {"cancel", platform::to_utf8(texts.cancel)},
    };
    return "window.qvUpload ? window.qvUpload.show(" + args.dump() + ") : ''";
}

} // namespace session

// The document upload's progress as the waiting page shows it: the HTTP
// layer's reports thinned out to at most four a second, with the time left
// estimated from the rate so far, and the texts of the progress line.
#pragma once

#include "platform/http.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace session {

/// Documents up to this size upload quickly enough to show no progress.
inline constexpr std::uint64_t kProgressFromBytes = std::uint64_t(1) << 20;

/// One report to the page.
struct UploadTick {
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
    std::optional<std::int64_t> seconds_left; ///< none until the rate is known
    int percent() const { return total ? static_cast<int>(sent * 100 / total) : 0; }
};

/// Thins the HTTP layer's progress reports out: the first one, then at most
/// one per `gap` (the first 100% report always), also while the answer is
/// awaited after the last byte went out. `report` runs on the sending
/// thread; it only posts (it must be quick and must not throw).
class UploadProgress final : public platform::UploadObserver {
  public:
    using Clock = std::chrono::steady_clock;
    explicit UploadProgress(std::function<void(const UploadTick&)> report,
                            std::chrono::milliseconds gap = std::chrono::milliseconds(250));

    void uploaded(std::uint64_t sent, std::uint64_t total) noexcept override;
    /// uploaded() at a given moment (tests).
    void uploaded_at(std::uint64_t sent, std::uint64_t total, Clock::time_point now) noexcept;

  private:
    std::function<void(const UploadTick&)> m_report;
    std::chrono::milliseconds m_gap;
    std::optional<Clock::time_point> m_start;
    std::optional<Clock::time_point> m_last;
    bool m_finished = false;
};

/// The texts the page shows, in the loader's language. UI thread.
struct UploadTexts {
    std::u16string heading; ///< "Uploading your document…"
    std::u16string sent;    ///< "12.3 of 40.2 MB sent"
    std::u16string left;    ///< "About 35 s left", or empty while unknown
    std::u16string cancel;  ///< the button's label
};
UploadTexts upload_texts(const UploadTick& tick);

/// The script that shows `tick` on the waiting page. Its value is "cancel"
/// once the user pressed the page's Cancel button.
std::string upload_progress_script(const UploadTick& tick, const UploadTexts& texts);

} // namespace session

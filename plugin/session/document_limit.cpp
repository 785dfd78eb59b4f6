/*
 * Turns the configured megabyte limit into bytes, compares a file's size with it, and words the
 * refusal with both figures in megabytes.
 */
#include "session/document_limit.h"

#include "platform/utf8.h"
#include "resources/strings.h"

#include <system_error>

namespace session {
namespace {

constexpr std::uint64_t kMegabyte = std::uint64_t(1) << 20;

} // namespace

std::uint64_t document_limit_bytes(int max_document_mb) {
    // Widened before multiplying, so a large setting cannot overflow int. 25 gives 26214400; zero
    // or less gives 0, which size_beyond_limit takes as no limit.
    return max_document_mb > 0 ? std::uint64_t(max_document_mb) * kMegabyte : 0;
}

std::optional<std::uint64_t> size_beyond_limit(const std::filesystem::path& document,
                                               std::uint64_t limit_bytes) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(document, error);
    // The error is tested first because file_size returns the largest possible value on failure,
    // which would otherwise pass for a huge document. A size equal to the limit fits.
    if (error || limit_bytes == 0 || size <= limit_bytes)
        return std::nullopt;
    return size;
}

std::u16string megabytes_text(std::uint64_t bytes, char16_t separator, bool round_up) {
    // Tenths of a megabyte; rounded to the nearest, or up for a size that must
    // not read as the limit itself.
    std::uint64_t tenths = (bytes * 10 + (round_up ? kMegabyte - 1 : kMegabyte / 2)) / kMegabyte;
    std::u16string text = platform::to_utf16(std::to_string(tenths / 10));
    // 25 MB and one byte, rounded up, is 251 tenths and gives "25", the separator and "1"; exactly
    // 25 MB is 250 tenths and stays "25".
    if (tenths % 10 != 0) {
        text.push_back(separator);
        text.push_back(static_cast<char16_t>(u'0' + tenths % 10));
    }
    return text;
}

std::u16string document_too_large_text(std::uint64_t size_bytes, std::uint64_t limit_bytes) {
    const std::u16string separator = resources::load_text(resources::str_decimal_separator);
    const char16_t sep = separator.empty() ? u'.' : separator.front();
    return resources::filled_text(
        resources::str_document_too_large,
        {megabytes_text(size_bytes, sep, true), megabytes_text(limit_bytes, sep)});
}

} // namespace session

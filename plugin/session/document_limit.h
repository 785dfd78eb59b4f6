// The largest document the service accepts, checked before any upload starts:
// a larger one would be sent in full (minutes on a slow line) only to be
// refused with a text about the request's size in bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace session {

/// The limit in bytes: `max_document_mb` MB of 2^20 bytes.
std::uint64_t document_limit_bytes(int max_document_mb);

/// The document's size when it is larger than `limit_bytes`; nothing when it
/// fits or cannot be looked at (reading it then reports that failure).
std::optional<std::uint64_t> size_beyond_limit(const std::filesystem::path& document,
                                               std::uint64_t limit_bytes);

/// `bytes` in MB of 2^20 bytes with one decimal written with `separator`
/// ("40.2"); a whole number without decimals ("25"). Never rounds a size above
/// the limit down to the limit: 25 MB and one byte is "25.1".
std::u16string megabytes_text(std::uint64_t bytes, char16_t separator, bool round_up = false);

/// The box text, in the loader's language: the document's size and the
/// limit, both in MB. UI thread (it reads the string table).
std::u16string document_too_large_text(std::uint64_t size_bytes, std::uint64_t limit_bytes);

} // namespace session

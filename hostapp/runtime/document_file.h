// A document's file on disk: read whole when it opens, written back safely when
// it is saved.
#pragma once

#include <filesystem>
#include <vector>

namespace qvhost {

/// Reads a whole file that is a regular file (or a link to one) into `bytes`.
/// False for anything else and for a read error.
bool read_regular_file(const std::filesystem::path& path, std::vector<unsigned char>& bytes);

/// The file a save of `path` replaces: `path`, or what its symbolic link names.
std::filesystem::path save_target(const std::filesystem::path& path);

/// Writes `bytes` to a new file beside `target`, with the target's permissions
/// and, where allowed, its owner, synced to disk. Its path, or empty on failure
/// (then nothing of it is left). The caller moves it over `target`.
std::filesystem::path write_beside(const std::filesystem::path& target,
                                   const std::vector<unsigned char>& bytes);

} // namespace qvhost

// Files and folders of the data folder that only this machine's user may
// read: keys, the database, the mailbox, the log and the control secret are
// made with owner-only modes from the moment they exist, never opened up
// first and closed down after. Files left open by an older version are
// closed down when met.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace sim {

/// Makes `dir` and its missing parents with mode 0700; an existing `dir`
/// loses any access for group and others.
void make_private_dir(const std::string& dir);
/// Opens `path` for writing (truncated, or appended to with `append`) with
/// mode 0600, made so when it already existed; throws std::runtime_error.
std::FILE* open_private_file(const std::string& path, bool append = false);
/// Writes `contents` to `path` as a file of mode 0600; throws std::runtime_error.
void write_private_file(const std::string& path, std::string_view contents);
/// Makes `path` an empty file of mode 0600 unless it exists; an existing one
/// loses any access for group and others.
void ensure_private_file(const std::string& path);

} // namespace sim

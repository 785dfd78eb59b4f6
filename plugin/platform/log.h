// The plug-in's log: one line per event on stderr, after the prefix
// "quarvel-docusign: ". For causes users are not shown (a refused connection,
// an untrusted certificate); never for secrets. Every part of the plug-in logs
// through here, so every line carries the one prefix.
#pragma once

#include <string_view>

namespace platform {

/// The prefix of every line.
inline constexpr std::string_view kLogPrefix = "quarvel-docusign: ";

/// Writes `text` as one line (line breaks inside it become spaces) in one write,
/// so lines from different threads do not interleave.
void log_line(std::string_view text);

/// Writes "`what`: `reason`" as one line: something that could not be done and
/// why (an exception's text, the system's error).
void log_error(std::string_view what, std::string_view reason);

} // namespace platform

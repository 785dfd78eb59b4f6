// The plug-in's log: one line per event on stderr, after the prefix
// "quarvel-docusign: ". For causes users are not shown (a refused connection,
// an untrusted certificate); never for secrets.
#pragma once

#include <string_view>

namespace platform {

/// Writes `text` as one line (line breaks inside it become spaces) in one write,
/// so lines from different threads do not interleave.
void log_line(std::string_view text);

} // namespace platform

// The host's log: one line per event on stderr, after the program's name
// ("quarvel-host: "). Every part of the host (runtime, automation, the desktop
// and headless hosts) logs through here, so every line of one program carries
// the one prefix.
#pragma once

namespace qvhost {

/// Names the program at the start of every line: "quarvel-host" unless set.
/// Called once, before any thread logs.
void set_log_name(const char* name);

/// Writes one line, printf-style (the line break is added; line breaks in the
/// text become spaces), in one write, so lines from different threads do not
/// interleave.
[[gnu::format(printf, 1, 2)]] void host_log(const char* format, ...);

} // namespace qvhost

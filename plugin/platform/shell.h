// The desktop shell: the user's default web browser.
#pragma once

#include <string>

namespace platform {

/// Opens an address (UTF-8) in the user's default web browser; false when that
/// failed. UI thread. Headless: recorded (see headless/headless_backend.h).
bool open_in_default_browser(const std::string& url);

} // namespace platform

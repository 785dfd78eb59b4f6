#include "platform/shell.h"

#include "platform/backend.h"

namespace platform {

bool open_in_default_browser(const std::string& url) {
    if (url.empty())
        return false;
    return backend().open_url(url);
}

} // namespace platform

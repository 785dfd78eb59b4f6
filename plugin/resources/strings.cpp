/*
 * Fetches the module's texts through the host's language loader and shows them in host message
 * boxes. load_string does the raw transfer into a host string, load_text wraps it as a
 * std::u16string, and filled_text and show_string build on that. The calls go through
 * hostapi::host_call, so the host link's loader must be set before a text is loaded.
 */
#include "resources/strings.h"

#include "hostapi/host_string.h"

#include <vector>

namespace resources {

int load_string(int id, QvWideString* out) {
    QvLoader* loader = hostapi::host_link().loader;
    // With a null buffer the loader only reports the size in bytes; the second call below copies
    // the text.
    int size = hostapi::host_call(hostapi::ops::loader_string)(loader, id, nullptr);
    if (size <= 0)
        return 0;
    // The host copies exactly `size` bytes and writes no terminator: round up to
    // whole UTF-16 units and add one zero unit of our own.
    std::size_t bytes = static_cast<std::size_t>(size);
    // A size of 5 becomes 6 bytes, which is 3 units, and the buffer gets 4 with the terminator.
    bytes += bytes % 2;
    std::vector<char16_t> buffer(bytes / 2 + 1, u'\0');
    hostapi::host_call(hostapi::ops::loader_string)(loader, id, buffer.data());
    buffer.back() = u'\0';
    hostapi::host_call(hostapi::ops::wide_string_set)(out, buffer.data());
    return 1;
}

std::u16string load_text(int id) {
    hostapi::HostWideString text;
    if (!text || load_string(id, text.get()) == 0)
        return {};
    return text.text();
}

std::u16string filled_text(int id, std::initializer_list<std::u16string_view> values) {
    std::u16string text = load_text(id);
    std::size_t from = 0;
    for (std::u16string_view value : values) {
        // Surplus values are dropped and surplus marks stay. With "%s: %s" and the values "a%s"
        // and "b", the search resumes at 3, past the inserted mark, and gives "a%s: b".
        const std::size_t at = text.find(u"%s", from);
        if (at == std::u16string::npos)
            break;
        text.replace(at, 2, value);
        from = at + value.size(); // a value holding "%s" stays as it is
    }
    return text;
}

std::u16string host_title() {
    hostapi::HostWideString title;
    if (!title)
        return {};
    hostapi::host_call(hostapi::ops::app_title)(title.get());
    return title.text();
}

int show_message(std::u16string_view text, int type, std::uint64_t owner) {
    const std::u16string message(text); // the host wants a terminated text
    const std::u16string caption = host_title();
    return hostapi::host_call(hostapi::ops::message_box)(message.c_str(), type, caption.c_str(), 0,
                                                         owner);
}

int show_string(int id, int type, std::uint64_t owner) {
    return show_message(load_text(id), type, owner);
}

void localise_dialog(std::uint64_t window, int dialog_id) {
    hostapi::host_call(hostapi::ops::loader_localise_dialog)(hostapi::host_link().loader, window,
                                                             dialog_id);
}

} // namespace resources

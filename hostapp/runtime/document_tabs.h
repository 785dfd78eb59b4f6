// The records of what the host has open: documents and the tabs that show them
// or a plug-in's window.
#pragma once

#include "hostapi/host_api.h"
#include "runtime/signatures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvhost {

struct Tab;

/// One open PDF file.
struct Document {
    std::int64_t id = 0;
    std::string path;
    /// The file as read when opened; shared with the page view and the seal check.
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    bool modified = false;
    int kind = 0; ///< 1: a PDF with an XFA form, else 0
    bool open = true;
    Tab* tab = nullptr;
};

/// The window a tab gives a plug-in: the C record first, so the plug-in's
/// QvHostWindow* is this object.
struct TabWindow {
    QvHostWindow base{};
    Tab* tab = nullptr;
    void (*on_resize)(void* ctx, int w, int h) = nullptr;
    void (*on_destroy)(void* ctx) = nullptr;
    void* listener_ctx = nullptr;
};

/// Where a document tab's signature check stands.
enum class SealCheck { none, pending, done };

/// Who asked for a document to open: the host's user (File > Open, the command
/// line, automation) or the plug-in (20/205).
enum class OpenedBy { host, plugin };

/// One tab of the host: a document's page view or a plug-in's window.
struct Tab {
    QvTabId id = 0;
    std::u16string title;
    bool open = true;
    Document* document = nullptr;      ///< null for a plug-in tab
    std::unique_ptr<TabWindow> window; ///< set for a plug-in tab
    QvTabRecord record{};
    void* native_page = nullptr; ///< the frontend's widget for the tab, if any
    int width = 800;
    int height = 600;
    SealCheck seal_check = SealCheck::none; ///< a document tab's signature check
    SignatureReport signatures;             ///< its report, once done
};

} // namespace qvhost

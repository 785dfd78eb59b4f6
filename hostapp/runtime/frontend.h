// What the host runtime needs from the host's window system: the desktop host
// puts the runtime's models on screen and runs its modal parts; the headless
// host keeps the defaults.
#pragma once

#include "hostapi/host_api.h"
#include "runtime/objects.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qvhost {

enum class Toolkit { headless = 0, gtk = 1 };

struct Document;
struct Tab;

struct MessageBoxInfo {
    int type = 0;
    std::u16string text; ///< a blank line parts the main sentence from the details
    std::u16string caption;
    int flags = 0;
    std::uint64_t owner = 0;
    /// The host's own questions name their buttons (answer, label with mnemonic),
    /// in order; empty: the buttons of the type's low bits.
    std::vector<std::pair<int, std::u16string>> buttons;
};

/// What the runtime needs from the host's window system. The defaults are the
/// headless behaviour: nothing is shown and modal parts answer at once.
class Frontend {
  public:
    virtual ~Frontend() = default;

    virtual Toolkit toolkit() const { return Toolkit::headless; }

    /// Runs a message box modally on the UI thread and returns the button pressed
    /// (1 = OK). The default answers OK.
    virtual int run_message_box(const MessageBoxInfo& box);

    /// Shows the popup menu modally at a screen point and returns the chosen item,
    /// or null when it was dismissed. The default dismisses it.
    virtual QvMenuItem* run_popup_menu(QvMenu& menu, int x, int y);

    /// Makes the on-screen page of a new tab. For a plug-in tab, returns the
    /// container the plug-in puts its content in (GtkContainer*), or null.
    virtual void* create_tab_page(Tab& tab, bool activate);

    /// Removes a closed tab's page.
    virtual void destroy_tab_page(Tab& tab);

    /// Makes the tab the visible one.
    virtual void show_tab(Tab& tab);

    /// Toolbars, buttons or ribbon elements were added, removed or changed.
    virtual void elements_changed() {}

    /// A document's modified state or title changed.
    virtual void document_changed(Document&) {}
    /// A document tab's signatures were checked (tab.signatures): the seal bar
    /// shows them.
    virtual void signatures_checked(Tab&) {}
    /// The host language changed: the host's own labels follow it.
    virtual void language_changed() {}

    /// Runs `task` on the UI thread and waits for it; returns false when the
    /// frontend cannot, in which case the caller runs it where it is.
    virtual bool run_on_ui_thread(const std::function<void()>& task);

    /// Runs one turn of the host's event loop, waiting at most `wait_ms` for
    /// something to do. False when the host has no loop of its own (an in-process
    /// test host): the caller keeps its own events moving. UI thread only.
    virtual bool run_event_loop_once(int wait_ms);
    /// Has `task` run on the UI thread by the host's loop soon. False when the host
    /// has no loop. Thread-safe.
    virtual bool wake_ui_thread(std::function<void()> task);
};

} // namespace qvhost

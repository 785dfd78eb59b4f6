// The envelope list's view: it takes a host tab over and fills it with a native
// list of the member's envelopes (envelope_list.h). It fetches the list on
// opening and on Refresh (F5), and runs the actions on the selected envelope
// (Enter: open the signed copy; Delete: void, after asking; the context menu:
// every action) as jobs bound to its window. Their results show in the list;
// failures in a box that names the reason. It deletes itself when the host
// destroys the tab.
#pragma once

#include "hostapi/host_api.h"
#include "platform/list_view.h"
#include "platform/window.h"
#include "service/failure.h"
#include "session/envelope_list.h"
#include "session/job.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace session {

class envelopes_view : public platform::View {
  public:
    /// The context menu's actions.
    enum Action : int {
        action_open_copy = 1,
        action_void = 2,
        action_remind = 3,
        action_open_docusign = 4,
        action_refresh = 5,
    };

    /// Where the list's exchanges go; tests put canned ones in place of the service.
    struct Exchanges {
        std::function<EnvelopeFetch(const EnvelopeListAccess&,
                                    std::chrono::system_clock::time_point, const std::atomic<bool>*,
                                    const EnvelopePages&)>
            fetch = &fetch_envelope_list;
        std::function<EnvelopeFetch(
            const EnvelopeListAccess&, std::chrono::system_clock::time_point,
            std::chrono::system_clock::time_point, const std::atomic<bool>*)>
            refresh = &refresh_envelope_list;
        std::function<EnvelopeFetch(
            const EnvelopeListAccess&, const std::string& envelope_id, const std::string& reason,
            std::chrono::system_clock::time_point, const std::atomic<bool>*)>
            void_envelope = &session::void_envelope;
        std::function<void(const EnvelopeListAccess&, const std::string& envelope_id,
                           const std::vector<service::RecipientStatus>&, const std::atomic<bool>*)>
            remind = &remind_recipients;
    };

    envelopes_view();
    ~envelopes_view() override;

    /// The live envelope list view with that handle, or null. UI thread.
    static envelopes_view* from_handle(platform::WindowHandle handle);
    /// The one open envelope list view, or null. UI thread.
    static envelopes_view* open_view();

    // Set before the take-over.
    void set_tab_id(QvTabId tab) { m_tab_id = tab; }
    void set_access(EnvelopeListAccess access) { m_access = std::move(access); }
    void set_exchanges(Exchanges exchanges) { m_exchanges = std::move(exchanges); }

    /// Starts fetching the list before the take-over, so its exchanges run
    /// while the host makes the tab (set the access first). The take-over
    /// then shows what has come, or "Loading…" until it comes.
    void start_loading() { start_fetch(); }
    /// Takes the host tab over, builds the list (focused) and fetches it
    /// unless that was started already.
    bool take_over(QvHostWindow* tab) { return subclass_host_window(tab); }

    /// Fetches what changed since the last fetch (the whole list when none was
    /// taken yet). Ignored while a fetch runs.
    void refresh();
    /// The actions on the selected envelope; each does nothing when the
    /// envelope's status does not allow it.
    void open_signed_copy();
    /// Asks for the reason (the Void dialog) first; Cancel voids nothing.
    void void_selected();
    void remind_selected();
    void open_in_docusign();

    bool fetching() const { return m_fetching; }
    /// An action's job runs for this envelope.
    bool action_running() const { return m_action_running; }
    const EnvelopeList& list() const { return m_list; }
    platform::ListView& list_view() { return m_view; }
    QvTabId tab_id() const { return m_tab_id; }

  protected:
    void pre_subclass() override;
    void on_size(int width, int height) override;
    void on_destroy() override;

  private:
    void start_fetch();
    void on_fetched(JobResult<EnvelopeFetch> result);
    /// The envelopes of the whole list's first pages, shown while the rest come.
    void on_first_pages(std::vector<service::EnvelopeStatus> so_far);
    void show_rows();
    void update_actions();
    void on_key(platform::ListKey key);
    void on_action(int id);
    const service::EnvelopeStatus* selected() const;
    /// Starts an action's job bound to this view; ignored while one runs.
    template <typename T>
    void start_action(const char* name, JobWork<T> work,
                      std::function<void(envelopes_view&, JobResult<T>)> done);
    /// The box of a failed step: `text_id`'s "%s" is the reason. Nothing for a
    /// cancelled one.
    void show_failure(int text_id, const service::Failure& failure);

    EnvelopeListAccess m_access;
    Exchanges m_exchanges;
    EnvelopeList m_list;
    platform::ListView m_view;
    std::vector<std::pair<std::string, std::u16string>> m_notes;
    QvTabId m_tab_id = 0;
    bool m_fetching = false;
    bool m_action_running = false;
};

/// The text a failure's reason is named by in the list's boxes.
std::u16string failure_reason_text(const service::Failure& failure);

} // namespace session

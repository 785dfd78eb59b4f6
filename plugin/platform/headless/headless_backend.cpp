/*
 * Plays a desktop without one: page loads, scripts, the shell and browser numbers are simulated
 * from tables in memory, and dialogs and lists get peers that do nothing. The free functions fill
 * those tables and read back what was recorded, all in one process-wide state guarded by its
 * mutex. A navigation is posted as a task that runs load(), which follows the scripted redirects,
 * records every step and calls the view's handlers. These handlers run with the mutex released,
 * because they may come back into functions that lock it.
 */
#include "platform/headless/headless_backend.h"

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/html_view.h"
#include "platform/list_view.h"
#include "platform/utf8.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace platform::headless {
namespace {

// What the scripted browser and shell remember. Tests may read it from any thread.
struct HeadlessState {
    // Not recursive: code holding it must not call record(), set_redirect(), kept_browser() or
    // other functions here that lock it themselves.
    std::mutex mutex;
    // Maps a whole address to the next one; the match is exact, so a different query or trailing
    // slash is another address.
    std::map<std::string, std::string> redirects;
    std::map<std::string, unsigned> load_failures; ///< address -> certificate problems
    // Pairs of script part and answer, in the order they were added; the order decides which
    // answer wins.
    std::vector<std::pair<std::string, std::string>> script_results;
    std::vector<Navigation> navigations;
    std::vector<std::string> opened_urls;
    bool browser_available = true;
    std::vector<std::string> trusted_ca_files;
    std::vector<std::string> shown_script_dialogs;
    std::chrono::milliseconds modal_deadline{30000};
    // Browsers are numbered as they are made; the kept one waits for the next
    // view, and every live view runs in the one it was given.
    int browsers_made = 0;
    // 0 means none is kept; real numbers start at 1 because the counter is raised before it is
    // used.
    int kept_browser = 0;
    std::map<WindowHandle, int> view_browsers;
};

HeadlessState& state() {
    static auto* instance = new HeadlessState; // lives as long as the process
    return *instance;
}

// Takes the mutex itself, so the caller must not hold it.
void record(WindowHandle view, Navigation::Kind kind, const std::string& url) {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    st.navigations.push_back(Navigation{view, kind, url});
}

// Turns a handle back into a view, or null once the view is no longer among the live ones. Callers
// look up again after running a handler instead of keeping the pointer.
HtmlView* find_view(WindowHandle handle) {
    for (HtmlView* v : HtmlView::live_views())
        if (v->handle() == handle)
            return v;
    return nullptr;
}

// The in-memory dialog: the dialog's own control model is all there is.
class HeadlessDialogPeer final : public DialogPeer {
  public:
    void create(void*) override {}
    void show(bool) override {}
    void control_changed(int) override {}
    void caption_changed() override {}
    void focus_control(int) override {}
    void* native_window() override { return nullptr; }
};

class HeadlessHtmlPeer final : public HtmlPeer {
  public:
    // Keeps only the handle, which the posted tasks and the entry in view_browsers need; the
    // destructor removes that entry.
    HeadlessHtmlPeer(HtmlView& view, int browser) : m_view(view.handle()) {
        auto& st = state();
        std::lock_guard lock(st.mutex);
        st.view_browsers[m_view] = browser;
    }
    ~HeadlessHtmlPeer() override {
        auto& st = state();
        std::lock_guard lock(st.mutex);
        st.view_browsers.erase(m_view);
    }
    void create(void*, const Rect&) override {}
    void navigate(const std::u16string& url) override {
        // Like a real browser, the load happens after the call has returned.
        post_task(m_view, [view = m_view, url = to_utf8(url)] { load(view, url); });
    }
    void move(const Rect&) override {}
    void run_script(const std::string& script,
                    std::function<void(bool, std::string)> done) override {
        // The answer when no registered part occurs in the script. The loop does not stop at a
        // match, so the last one registered wins: with "title" giving A and then "document.title"
        // giving B, a script containing "document.title" gets B.
        std::string result = "undefined";
        {
            auto& st = state();
            std::lock_guard lock(st.mutex);
            for (const auto& [part, answer] : st.script_results)
                if (script.find(part) != std::string::npos)
                    result = answer;
        }
        // The answer was picked during the call, so results registered before the task runs do not
        // change it; the script is always reported as succeeded.
        post_task(m_view, [done = std::move(done), result] { done(true, result); });
    }
    void* native_widget() override { return nullptr; }

  private:
    WindowHandle m_view;
};

// The in-memory list: the list view's own rows and selection are all there is.
class HeadlessListPeer final : public ListPeer {
  public:
    void create(void*, const Rect&, const std::vector<ListColumn>&) override {}
    void set_rows(const std::vector<ListRow>&, int, std::size_t) override {}
    void select(int) override {}
    void focus() override {}
    void move(const Rect&) override {}
    void* native_widget() override { return nullptr; }
};

ListView* find_list(WindowHandle handle) {
    for (ListView* l : ListView::live_lists())
        if (l->handle() == handle)
            return l;
    return nullptr;
}

class HeadlessBackend final : public Backend {
  public:
    // Nothing wakes a headless UI thread: it drains in its pumps and modal loops.
    HeadlessBackend() { set_queue_waker(nullptr); }
    Toolkit toolkit() const override { return Toolkit::headless; }
    std::unique_ptr<DialogPeer> make_dialog_peer(Dialog&) override {
        return std::make_unique<HeadlessDialogPeer>();
    }
    std::unique_ptr<HtmlPeer> make_html_peer(HtmlView& view) override {
        int browser = 0;
        {
            auto& st = state();
            std::lock_guard lock(st.mutex);
            // The kept browser, if any, is this view's now; else a new one.
            browser = st.kept_browser ? st.kept_browser : ++st.browsers_made;
            // Cleared under the same lock that read it, so two views cannot get one browser. From
            // a fresh state, keeping a spare makes number 1; the next view takes 1 and the one
            // after it gets 2.
            st.kept_browser = 0;
        }
        return std::make_unique<HeadlessHtmlPeer>(view, browser);
    }
    // No engine to start: a kept browser is only a number, so that tests see
    // when the plug-in asks for one, which view takes it and when it goes.
    void keep_spare_browser(bool keep) override {
        // Asking twice keeps the same number. A dropped number is not used again: after 1 is
        // dropped, the next browser made is 2.
        auto& st = state();
        std::lock_guard lock(st.mutex);
        if (!keep)
            st.kept_browser = 0;
        else if (!st.kept_browser)
            st.kept_browser = ++st.browsers_made;
    }
    bool has_spare_browser() const override { return kept_browser() != 0; }
    std::unique_ptr<ListPeer> make_list_peer(ListView&) override {
        return std::make_unique<HeadlessListPeer>();
    }
    DialogFontMetrics dialog_font_metrics(const std::string&, int) override {
        // The same for every font and size, so sizes computed from it do not depend on the fonts
        // installed.
        return DialogFontMetrics{6, 13};
    }
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) override {
        if (!m_host_loop)
            return pump_until(done, deadline);
        // Inside a host program: its loop turns, so it keeps serving while this
        // loop waits; posts wake it through the host.
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            // Drained before the test, since a posted message may be what makes done() true.
            drain_posted_messages();
            if (done())
                return true;
            const auto now = std::chrono::steady_clock::now();
            // One last test at the deadline, so a condition met in the meantime still counts as
            // success.
            if (now >= until)
                return done();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
            // Slices of at most 50 ms let done() be tested again even when no post arrives: 120 ms
            // left are asked for as about 50, 50 and 20.
            m_host_loop.run_once(std::min(left, std::chrono::milliseconds(50)));
        }
    }
    std::chrono::milliseconds modal_deadline() const override {
        // A dialog in a host program stays up until it is answered, as on a
        // desktop; only a test without a loop gives up, so that it cannot hang.
        if (m_host_loop)
            return std::chrono::hours(24 * 365);
        auto& st = state();
        std::lock_guard lock(st.mutex);
        return st.modal_deadline;
    }
    void use_host_event_loop(HostEventLoop loop) override {
        // The parameter is moved from here, so the waker below has to come from the member.
        m_host_loop = std::move(loop);
        if (m_host_loop)
            set_queue_waker(m_host_loop.wake);
        else
            set_queue_waker(nullptr);
    }
    bool load_scripted(WindowHandle view, const std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& redirects,
                       std::string* error) override {
        // These go into the shared table and stay there after this load, until they are replaced,
        // erased by an empty target or cleared by reset().
        for (const auto& [from, to] : redirects)
            set_redirect(from, to);
        // Runs at once, not as a posted task as navigate() does. A scripted load failure also
        // counts as true; false means only that the view was not found at the start.
        if (load(view, url))
            return true;
        if (error)
            *error = "no such html view";
        return false;
    }
    void* toplevel_of(void*) override { return nullptr; }
    bool open_url(const std::string& url) override {
        auto& st = state();
        std::lock_guard lock(st.mutex);
        if (!st.browser_available)
            return false;
        st.opened_urls.push_back(url);
        return true;
    }
    bool trust_ca_file(const std::string& path) override {
        // Only tests that the file can be opened; its content is not read, and a path given twice
        // is listed twice.
        if (!std::ifstream(path).good())
            return false;
        auto& st = state();
        std::lock_guard lock(st.mutex);
        st.trusted_ca_files.push_back(path);
        return true;
    }

  private:
    HostEventLoop m_host_loop;
};

// The host of an address "scheme://host[:port]/...": what lies between the
// scheme's "//" and the port, path, query or fragment.
std::string host_of(const std::string& url) {
    const auto start = url.find("://");
    if (start == std::string::npos)
        return {};
    const std::string rest = url.substr(start + 3);
    return rest.substr(0, rest.find_first_of(":/?#"));
}

} // namespace

bool load(WindowHandle view, const std::string& url) {
    HtmlView* v = find_view(view);
    if (!v)
        return false;
    std::string current = url;
    record(view, Navigation::before, current);
    v->handle_before_navigate(to_utf16(current));
    // The limit ends redirect cycles. With A to B and B to A, 20 hops give 21 before-records and
    // end at A, which then completes or fails like any other address.
    for (int hop = 0; hop < 20; ++hop) {
        std::string next;
        {
            auto& st = state();
            std::lock_guard lock(st.mutex);
            auto it = st.redirects.find(current);
            if (it == st.redirects.end())
                break;
            // Copied out so that the lock can be released before the handler runs.
            next = it->second;
        }
        // The handler may have ended the view (it closed its tab).
        if (!(v = find_view(view)))
            return true;
        current = next;
        record(view, Navigation::before, current);
        v->handle_before_navigate(to_utf16(current));
    }
    // The last handler may have ended the view too; then neither an end nor a failure is recorded.
    if (!(v = find_view(view)))
        return true;
    // Empty means the page loads; a value of 0 is still a failure, just not one of the
    // certificate. Only the address where the redirects ended is looked up.
    std::optional<unsigned> failure;
    {
        auto& st = state();
        std::lock_guard lock(st.mutex);
        if (auto it = st.load_failures.find(current); it != st.load_failures.end())
            failure = it->second;
    }
    if (failure) {
        record(view, Navigation::failed, current);
        LoadFailure f;
        f.url = to_utf16(current);
        f.host = host_of(current);
        f.certificate_problems = *failure;
        f.reason = *failure ? "certificate check failed" : "cannot be loaded";
        v->handle_navigate_failed(f);
        return true;
    }
    // Recorded before the handler is called, so a handler that reads navigations() already finds
    // this entry.
    record(view, Navigation::complete, current);
    v->handle_navigate_complete(to_utf16(current));
    return true;
}

// Passing no value removes the failure, while 0 sets one without certificate problems.
void set_load_failure(const std::string& url, std::optional<unsigned> certificate_problems) {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    if (certificate_problems)
        st.load_failures[url] = *certificate_problems;
    else
        st.load_failures.erase(url);
}

bool select_row(WindowHandle list, int row) {
    ListView* l = find_list(list);
    if (!l)
        return false;
    // Enters through the list's own handler, on the calling thread, so its effects have happened
    // by the time this returns.
    l->handle_selection(row);
    return true;
}

bool press_key(WindowHandle list, ListKey key) {
    ListView* l = find_list(list);
    if (!l)
        return false;
    l->handle_key(key);
    return true;
}

bool choose_action(WindowHandle list, int action_id) {
    ListView* l = find_list(list);
    if (!l)
        return false;
    l->handle_action(action_id);
    return true;
}

void set_redirect(const std::string& from, const std::string& to) {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    if (to.empty())
        st.redirects.erase(from);
    else
        st.redirects[from] = to;
}

bool script_dialog(WindowHandle view, const std::string& kind, const std::string& message) {
    HtmlView* v = find_view(view);
    // The view is asked before the lock is taken, as its handler may use this state. A dialog that
    // is not suppressed, or whose view is not found, is noted as "alert: text".
    if (v && v->handle_script_dialog(kind, message))
        return true;
    auto& st = state();
    std::lock_guard lock(st.mutex);
    st.shown_script_dialogs.push_back(kind + ": " + message);
    return false;
}

std::vector<std::string> shown_script_dialogs() {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    return st.shown_script_dialogs;
}

void set_script_result(const std::string& script_part, const std::string& result) {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    // Appended even when the part is already there; the newer entry then wins in run_script().
    st.script_results.emplace_back(script_part, result);
}

int kept_browser() {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    return st.kept_browser;
}

int browser_of(WindowHandle view) {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    const auto it = st.view_browsers.find(view);
    return it == st.view_browsers.end() ? 0 : it->second;
}

std::vector<Navigation> navigations() {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    // A copy made under the lock, so the caller can walk it while the UI thread goes on recording.
    return st.navigations;
}

std::vector<std::string> opened_urls() {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    return st.opened_urls;
}

void set_browser_available(bool available) {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    st.browser_available = available;
}

std::vector<std::string> trusted_ca_files() {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    return st.trusted_ca_files;
}

// Clears scripts and records only. The modal deadline, the kept browser, the browser count and the
// views' browsers stay, so numbering continues across resets.
void reset() {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    st.redirects.clear();
    st.load_failures.clear();
    st.script_results.clear();
    st.navigations.clear();
    st.opened_urls.clear();
    st.browser_available = true;
    st.trusted_ca_files.clear();
    st.shown_script_dialogs.clear();
}

void set_modal_deadline(std::chrono::milliseconds deadline) {
    auto& st = state();
    std::lock_guard lock(st.mutex);
    st.modal_deadline = deadline;
}

} // namespace platform::headless

extern "C" platform::Backend* qv_platform_make_headless_backend() {
    // The caller owns the returned object; use_headless_backend() puts it into a unique_ptr at
    // once.
    return new platform::headless::HeadlessBackend;
}

namespace platform {
void use_headless_backend() {
    install_backend(std::unique_ptr<Backend>(qv_platform_make_headless_backend()));
}
} // namespace platform

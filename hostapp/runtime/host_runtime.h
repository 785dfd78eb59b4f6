// The host runtime: the models behind the plug-in interface (documents, tabs,
// toolbars, menus, ribbon, message boxes, language) and the plug-in loader. The
// desktop and headless hosts share it and differ only in their Frontend, which
// puts the models on screen (or keeps them in memory) and runs the modal parts.
// Its methods are kept by concern: host_runtime.cpp (making, events, language,
// message boxes, bridge, quit), plugin_loader.cpp, documents.cpp (with
// document_file.cpp for the file itself), tabs.cpp and elements.cpp.
#pragma once

#include "hostapi/host_api.h"
#include "runtime/document_tabs.h"
#include "runtime/frontend.h"
#include "runtime/objects.h"
#include "runtime/signatures.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvhost {

enum class Edition { reader, tessary };
enum class UiForm { classic, ribbon, none };

/// Windows language identifiers, as the plug-in's language loader numbers them.
constexpr int language_english = 1033;
constexpr int language_german = 1031;

/// "Quarvel Reader" or "Quarvel Tessary".
std::u16string edition_title(Edition edition);

class SealChecker;

/// Registration results of the loaded plug-in.
struct PluginInfo {
    std::string name;
    QvPlainCallback first = nullptr;
    QvPlainCallback second = nullptr;
    QvPlainCallback init = nullptr;
    QvPlainCallback unload = nullptr;
    std::uint32_t sdk_version = 0;
    QvRegistrationCallback registration = nullptr;
};

struct RuntimeOptions {
    Edition edition = Edition::reader;
    UiForm ui_form = UiForm::classic;
    int language = language_english;
    /// Folder of the host executable (where docusign/transfer.html lives).
    std::filesystem::path executable_dir;
    /// Overrides where the language loader looks for `lang/*.json`; empty: beside the module.
    std::filesystem::path resource_dir;
    /// Checks the signatures of every document opened, off the UI thread, and
    /// reports them (the desktop host's seal bar). Needs the default GLib main
    /// context to run on the UI thread for the reports to arrive.
    bool check_signatures = false;
    /// PEM files of the CAs whose certificates are trusted for signatures, beside
    /// the system's CAs (the local service's CA, for its sealed copies).
    std::vector<std::filesystem::path> trusted_ca_files;
    /// Operations (category, selector) this host does not offer, as an older host
    /// would not: the plug-in's way for hosts without them can be tried.
    std::vector<std::pair<int, int>> withheld_operations;
};

/// The host runtime. One per process: the function table reaches it through
/// HostRuntime::current(). Methods are UI-thread only unless marked thread-safe.
class HostRuntime {
  public:
    explicit HostRuntime(RuntimeOptions options, Frontend* frontend);
    ~HostRuntime();
    HostRuntime(const HostRuntime&) = delete;
    HostRuntime& operator=(const HostRuntime&) = delete;

    /// The runtime the function table serves, or null. Thread-safe.
    static HostRuntime* current();

    /// The host manager's getter: the operation for (category, selector), or null
    /// (and a log line) when the host has none. Thread-safe.
    static void* get_entry(int category, int selector, void* plugin_id);

    // ---- plug-in loading -------------------------------------------------------
    /// Loads a module with dlopen and runs PlugInMain, the handshake, the
    /// registration and init. On failure returns false with a reason and leaves
    /// nothing loaded.
    bool load_plugin(const std::filesystem::path& module, std::string* error);
    /// The same with an entry point already in the process (tests linking the
    /// plug-in statically). `module_path` is what the plug-in sees as its file.
    bool attach_plugin_main(QvPlugInMainFn entry, std::string* error);
    /// Calls the unload callback, removes the plug-in's elements and closes the module.
    void unload_plugin();
    /// The host is ending: every plug-in dialog that is up is ended as its Cancel
    /// would (a plug-in dialog's loop runs inside the host's, which cannot end
    /// before it), and so is any dialog the plug-in shows from now on. UI thread.
    void begin_quit();
    bool quitting() const { return m_quitting; }
    /// Ends one plug-in dialog with Cancel (2). UI thread.
    void end_plugin_dialog(std::uint64_t window);
    bool plugin_loaded() const { return m_plugin_loaded; }
    /// Counts the plug-in's unloads: work scheduled for the plug-in's code checks
    /// that it is still the same load before it runs. Thread-safe.
    std::uint64_t plugin_generation() const { return m_plugin_generation.load(); }
    const PluginInfo& plugin_info() const { return m_plugin; }

    // ---- events ---------------------------------------------------------------
    /// Receives every event as JSON ({"event": name, ...}). Called on the thread
    /// the event happened on (nearly always the UI thread).
    void set_event_sink(std::function<void(const nlohmann::json&)> sink);
    void emit(nlohmann::json event);

    // ---- documents and tabs -----------------------------------------------------
    /// Opens a PDF file in a new tab and makes it active. Null with a reason on failure.
    Document* open_document(const std::filesystem::path& path, std::string* error,
                            OpenedBy by = OpenedBy::host);
    /// 20/205: opens the file in a new tab as File > Open does, the failure told in
    /// the host's error box. 1 when it opened, else 0 (also for an empty path).
    int open_document_tab(const std::u16string& path);
    /// Gives the active document unsaved changes (the Edit action).
    bool edit_active_document();
    /// Writes the active document back to its file and clears its changes.
    bool save_active_document(std::string* error);
    /// Writes the document back to its file: a new file beside it, every write,
    /// the sync and the close checked, then moved over the old one. On failure the
    /// file on disk is as it was and the document keeps its changes.
    bool save_document(Document& document, std::string* error);
    /// Closes a tab as its close button does: a document with unsaved changes is
    /// asked about first (save, close without saving, cancel). True when it closed.
    bool close_tab_asking(QvTabId id);
    /// Asks about every open document with unsaved changes, as closing the window
    /// does. True when the host may close; false when the user cancelled or a save
    /// failed.
    bool confirm_close_documents();
    Document* active_document() const;
    /// The document of the active tab, or null. Thread-safe.
    Document* active_document_locked() const;
    Tab* active_tab() const { return m_active_tab; }
    /// Tells the runtime that the user switched to another tab (frontend).
    void tab_activated(Tab* tab);
    /// Opens a plug-in tab (20/57).
    QvHostWindow* open_plugin_tab(std::u16string title, bool activate, const QvTabRecord* record);
    /// Closes a tab: the plug-in's listener hears on_destroy exactly once. Returns
    /// false when there is no such open tab.
    bool close_tab(QvTabId id);
    Tab* find_tab(QvTabId id);
    QvTabId last_opened_tab() const { return m_last_tab_id; }
    /// Every tab ever opened, in opening order (closed ones too, marked closed).
    const std::list<std::unique_ptr<Tab>>& tabs() const { return m_tabs; }
    std::vector<Tab*> open_tabs() const;
    /// The frontend reports a tab page's new size.
    void tab_resized(Tab& tab, int width, int height);
    /// Where a tab stands in the row of open tabs (0 first), -1 when not open.
    int tab_index(const Tab& tab) const;

    // ---- signatures ----------------------------------------------------------------
    /// True when the host checks the signatures of the documents it opens.
    bool checks_signatures() const { return m_seal_checker != nullptr; }
    /// The issuers trusted for signatures (null when the host checks none).
    std::shared_ptr<const TrustedIssuers> trusted_issuers() const { return m_trusted_issuers; }

    // ---- language ----------------------------------------------------------------
    int language() const;
    /// Changes the host language and calls the plug-in's language callback.
    void set_language(int language);

    // ---- plug-in elements ------------------------------------------------------
    QvRibbonBar* ribbon_bar() { return m_options.ui_form == UiForm::ribbon ? &m_ribbon : nullptr; }
    const std::vector<std::unique_ptr<QvToolbar>>& toolbars() const { return m_toolbars; }
    QvToolbarButton* find_toolbar_button(const std::string& name) const;
    /// A ribbon element or sub-item by name, anywhere in the ribbon.
    QvRibbonElement* find_ribbon_element(const std::string& name);
    /// Whether an element is enabled: its enable callback's answer, 1 without one.
    static bool button_enabled(const QvToolbarButton& b);
    static bool element_enabled(const QvRibbonElement& e);
    /// Presses a toolbar button: calls its press callback with the screen point.
    bool press_toolbar_button(QvToolbarButton& button, int x, int y);
    /// Runs a ribbon element's (or sub-item's) execute callback with its record.
    bool execute_ribbon_element(QvRibbonElement& element);
    /// Runs a menu item's execute callback.
    bool execute_menu_item(QvMenuItem& item);
    /// JSON snapshot of toolbars, ribbon and their states.
    nlohmann::json elements_json() const;
    /// Sends an "elements" event when any title or enable state changed.
    void refresh_element_states();

    // ---- message boxes --------------------------------------------------------
    /// 30/3: shows the box through the frontend (marshalled to the UI thread
    /// when called from another thread). Thread-safe.
    int show_message_box(const MessageBoxInfo& box);

    // ---- window-system bridge -------------------------------------------------
    /// Sends a command to the plug-in's bridge; nullopt when none is registered or
    /// the answer is not JSON.
    std::optional<nlohmann::json> bridge_command(const nlohmann::json& command);
    bool has_bridge() const;
    void set_bridge(const QvPlatformBridge* bridge);
    /// The last dialog window handed to the host (30/4).
    std::uint64_t last_dialog_window() const { return m_last_dialog_window; }
    void set_last_dialog_window(std::uint64_t w) { m_last_dialog_window = w; }

    // ---- state the function table reads ---------------------------------------
    const RuntimeOptions& options() const { return m_options; }
    Frontend& frontend() { return *m_frontend; }
    std::u16string title() const { return edition_title(m_options.edition); }
    bool is_ui_thread() const { return std::this_thread::get_id() == m_ui_thread; }

    // Callback records the plug-in registered.
    std::optional<QvLanguageRecord> language_record;
    std::optional<QvDocumentEventRecord> document_event_record;
    std::optional<QvPreTranslateRecord> pre_translate_record;

    /// Hands a UI message to the plug-in's pre-translation; non-zero: handled.
    int pre_translate(void* message);

    // Object lists (function table, UI thread unless the mutex is taken).
    mutable std::mutex mutex; ///< guards documents, tabs and the active tab for worker queries
    std::list<std::unique_ptr<QvMenu>> menus;
    std::list<std::unique_ptr<QvMenuItem>> menu_items;
    std::list<std::unique_ptr<QvToolbarButton>> toolbar_buttons;
    std::vector<std::unique_ptr<QvToolbar>>& toolbar_list() { return m_toolbars; }
    void release_menu_item(QvMenuItem* item);
    void release_menu(QvMenu* menu);
    void release_toolbar(QvToolbar* toolbar);

    /// Logs a request for an operation the host does not have (once per pair).
    void log_missing(int category, int selector);
    /// True for an operation this host withholds (RuntimeOptions). Thread-safe.
    bool withholds(int category, int selector) const;

  private:
    enum class UnsavedChoice { save, discard, cancel };
    UnsavedChoice ask_about_unsaved(const Document& doc);
    /// Asks about a modified document and does what the user chose: false when
    /// the user cancelled or the save failed (its box shown), so nothing closes.
    bool settle_unsaved(Document& doc);
    void show_error_box(const std::string& text);
    void fire_document_opened(Document* doc);
    void signatures_arrived(QvTabId tab, const SignatureReport& report);
    void fire_document_activated(Document* doc);
    bool run_handshake(QvPlugInMainFn entry, std::string* error);
    void remove_plugin_elements();

    RuntimeOptions m_options;
    Frontend* m_frontend;
    std::thread::id m_ui_thread;
    int m_language;
    std::function<void(const nlohmann::json&)> m_event_sink;
    std::mutex m_event_mutex;

    std::list<std::unique_ptr<Document>> m_documents;
    std::list<std::unique_ptr<Tab>> m_tabs;
    Tab* m_active_tab = nullptr;
    QvTabId m_next_tab_id = 1;
    QvTabId m_last_tab_id = 0;
    std::int64_t m_next_document_id = 1;

    QvRibbonBar m_ribbon;
    std::vector<std::unique_ptr<QvToolbar>> m_toolbars;
    nlohmann::json m_last_elements;

    mutable std::mutex m_bridge_mutex;
    std::optional<QvPlatformBridge> m_bridge;
    std::uint64_t m_last_dialog_window = 0;

    void* m_module = nullptr;
    bool m_plugin_loaded = false;
    bool m_quitting = false;
    std::atomic<std::uint64_t> m_plugin_generation{0};
    PluginInfo m_plugin;
    std::mutex m_missing_mutex;
    std::vector<std::pair<int, int>> m_missing_logged;

    std::shared_ptr<const TrustedIssuers> m_trusted_issuers;
    std::unique_ptr<SealChecker> m_seal_checker;
};

/// An operation as a command line names it, "category/selector" ("20/205").
std::optional<std::pair<int, int>> parse_operation(const std::string& text);

/// Kind of a PDF file's bytes: 1 when it carries an XFA form, else 0.
int document_kind_of(const std::vector<unsigned char>& bytes);

/// The menu's item with this name or title, or null.
QvMenuItem* find_menu_item(const QvMenu& menu, const std::string& name_or_title);
/// The menu's items in order: [{"name": ..., "title": ...}, ...].
nlohmann::json menu_items_json(const QvMenu& menu);

} // namespace qvhost

#include "runtime/host_runtime.h"

#include "runtime/host_texts.h"
#include "runtime/seal_checker.h"
#include "runtime/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <poppler.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvhost {

namespace {

std::atomic<HostRuntime*>& current_slot() {
    static std::atomic<HostRuntime*> slot{nullptr};
    return slot;
}

std::string file_title(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The handshake's records with the runtime beside them, so the C callbacks the
// plug-in calls can find where to write.
struct HandshakeState {
    QvHandshakeRecord record{};
    PluginInfo* info = nullptr;
    bool sdk_version_set = false;
};

struct RegistrationState {
    QvRegistrationRecord record{};
    PluginInfo* info = nullptr;
};

QvHostManager* host_manager() {
    static QvHostManager manager{sizeof(QvHostManager), &HostRuntime::get_entry};
    return &manager;
}

void* plugin_id_of(QvHandshakeRecord* self) {
    // The ID the plug-in passes back with every entry request; any stable value.
    return self ? reinterpret_cast<HandshakeState*>(self)->info : nullptr;
}

void handshake_set_registration(QvHandshakeRecord* self, QvRegistrationCallback cb) {
    if (self)
        reinterpret_cast<HandshakeState*>(self)->info->registration = cb;
}

void handshake_set_sdk_version(QvHandshakeRecord* self, std::uint32_t version) {
    if (!self)
        return;
    auto* s = reinterpret_cast<HandshakeState*>(self);
    s->info->sdk_version = version;
    s->sdk_version_set = true;
}

void register_name(QvRegistrationRecord* self, const char* name) {
    if (self)
        reinterpret_cast<RegistrationState*>(self)->info->name = name ? name : "";
}
void register_first(QvRegistrationRecord* self, QvPlainCallback cb) {
    if (self)
        reinterpret_cast<RegistrationState*>(self)->info->first = cb;
}
void register_second(QvRegistrationRecord* self, QvPlainCallback cb) {
    if (self)
        reinterpret_cast<RegistrationState*>(self)->info->second = cb;
}
void register_init(QvRegistrationRecord* self, QvPlainCallback cb) {
    if (self)
        reinterpret_cast<RegistrationState*>(self)->info->init = cb;
}
void register_unload(QvRegistrationRecord* self, QvPlainCallback cb) {
    if (self)
        reinterpret_cast<RegistrationState*>(self)->info->unload = cb;
}

void release_element_records(QvRibbonElement& e) {
    for (auto& sub : e.sub_items)
        release_element_records(*sub);
    if (e.record && e.release)
        e.release(e.record);
    e.record = nullptr;
    e.release = nullptr;
}

} // namespace

std::u16string edition_title(Edition edition) {
    switch (edition) {
    case Edition::reader:
        return u"Quarvel Reader";
    case Edition::tessary:
        return u"Quarvel Tessary";
    }
    return u"Quarvel Reader";
}

std::optional<std::pair<int, int>> parse_operation(const std::string& text) {
    int category = 0, selector = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d/%d%c", &category, &selector, &tail) != 2 || category < 0 ||
        selector < 0)
        return std::nullopt;
    return std::make_pair(category, selector);
}

int document_kind_of(const std::vector<unsigned char>& bytes) {
    // An XFA form is a PDF whose interactive form carries an /XFA entry.
    static const std::string key = "/XFA";
    auto it = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    return it != bytes.end() ? 1 : 0;
}

QvMenuItem* find_menu_item(const QvMenu& menu, const std::string& name_or_title) {
    for (auto* item : menu.items)
        if (item->name == name_or_title || to_utf8(item->title) == name_or_title)
            return item;
    return nullptr;
}

nlohmann::json menu_items_json(const QvMenu& menu) {
    nlohmann::json items = nlohmann::json::array();
    for (auto* item : menu.items)
        items.push_back({{"name", item->name}, {"title", to_utf8(item->title)}});
    return items;
}

// ---- Frontend defaults (the headless behaviour) -----------------------------
int Frontend::run_message_box(const MessageBoxInfo&) {
    return 1;
}
QvMenuItem* Frontend::run_popup_menu(QvMenu&, int, int) {
    return nullptr;
}
void* Frontend::create_tab_page(Tab&, bool) {
    return nullptr;
}
void Frontend::destroy_tab_page(Tab&) {}
void Frontend::show_tab(Tab&) {}
bool Frontend::run_on_ui_thread(const std::function<void()>&) {
    return false;
}
bool Frontend::run_event_loop_once(int) {
    return false;
}
bool Frontend::wake_ui_thread(std::function<void()>) {
    return false;
}

// ---- HostRuntime -------------------------------------------------------------
HostRuntime::HostRuntime(RuntimeOptions options, Frontend* frontend)
    : m_options(std::move(options)), m_frontend(frontend), m_ui_thread(std::this_thread::get_id()),
      m_language(m_options.language) {
    // The host's own ribbon: the Protect category and its Signature panel, where
    // plug-ins add their signing commands.
    auto category = std::make_unique<QvRibbonCategory>();
    category->name = "Ribbon_Category_Protect";
    category->title = u"Protect";
    auto panel = std::make_unique<QvRibbonPanel>();
    panel->name = "Protect_Panel_Signature";
    panel->title = u"Signature";
    category->panels.push_back(std::move(panel));
    m_ribbon.categories.push_back(std::move(category));
    if (m_options.check_signatures) {
        std::string problems;
        m_trusted_issuers = TrustedIssuers::load(m_options.trusted_ca_files, &problems);
        if (!problems.empty())
            std::fprintf(stderr, "quarvel-host: trusted CAs: %s\n", problems.c_str());
        m_seal_checker = std::make_unique<SealChecker>(
            m_trusted_issuers, [this](QvTabId tab, const SignatureReport& report) {
                signatures_arrived(tab, report);
            });
    }
    current_slot().store(this);
}

HostRuntime::~HostRuntime() {
    // No report arrives for a runtime that is going.
    m_seal_checker.reset();
    unload_plugin();
    HostRuntime* self = this;
    current_slot().compare_exchange_strong(self, nullptr);
}

HostRuntime* HostRuntime::current() {
    return current_slot().load();
}

bool HostRuntime::withholds(int category, int selector) const {
    const auto& withheld = m_options.withheld_operations;
    return std::find(withheld.begin(), withheld.end(), std::make_pair(category, selector)) !=
           withheld.end();
}

void HostRuntime::log_missing(int category, int selector) {
    std::lock_guard lock(m_missing_mutex);
    auto key = std::make_pair(category, selector);
    if (std::find(m_missing_logged.begin(), m_missing_logged.end(), key) != m_missing_logged.end())
        return;
    m_missing_logged.push_back(key);
    std::fprintf(stderr, "quarvel-host: the plug-in asked for (%d, %d), which this host lacks\n",
                 category, selector);
}

// ---- plug-in loading -----------------------------------------------------------
bool HostRuntime::run_handshake(QvPlugInMainFn entry, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        std::fprintf(stderr, "quarvel-host: plug-in refused: %s\n", why.c_str());
        return false;
    };
    m_plugin = PluginInfo{};
    std::uint32_t version = 0;
    QvHandshakeCallback handshake = nullptr;
    if (entry(&version, &handshake) != 1)
        return fail("PlugInMain did not answer 1");
    if (version != QV_PLUGIN_VERSION)
        return fail("PlugInMain reported an unsupported interface version");
    if (!handshake)
        return fail("PlugInMain gave no handshake callback");

    HandshakeState hs;
    hs.record.size = sizeof(QvHandshakeRecord);
    hs.record.get_manager = &host_manager;
    hs.record.get_plugin_id = &plugin_id_of;
    hs.record.set_registration = &handshake_set_registration;
    hs.record.set_sdk_version = &handshake_set_sdk_version;
    hs.info = &m_plugin;
    static_assert(offsetof(HandshakeState, record) == 0);
    if (handshake(QV_PLUGIN_VERSION, &hs.record) != 1)
        return fail("the handshake callback did not answer 1");
    if (!hs.sdk_version_set || m_plugin.sdk_version != QV_SDK_VERSION)
        return fail("the plug-in was built for another SDK version");
    if (!m_plugin.registration)
        return fail("the plug-in gave no registration callback");

    RegistrationState rs;
    rs.record.size = sizeof(QvRegistrationRecord);
    rs.record.register_name = &register_name;
    rs.record.register_first = &register_first;
    rs.record.register_second = &register_second;
    rs.record.register_init = &register_init;
    rs.record.register_unload = &register_unload;
    rs.info = &m_plugin;
    static_assert(offsetof(RegistrationState, record) == 0);
    if (m_plugin.registration(QV_PLUGIN_VERSION, &rs.record) != 1)
        return fail("the registration callback did not answer 1");
    if (m_plugin.name.empty())
        return fail("the plug-in registered no name");
    if (!m_plugin.init)
        return fail("the plug-in registered no init callback");

    if (m_plugin.first)
        m_plugin.first();
    if (m_plugin.second)
        m_plugin.second();
    m_plugin_loaded = true;
    const int init_result = m_plugin.init();
    emit({{"event", "plugin_loaded"}, {"name", m_plugin.name}, {"init", init_result}});
    refresh_element_states();
    m_frontend->elements_changed();
    return true;
}

bool HostRuntime::load_plugin(const std::filesystem::path& module, std::string* error) {
    if (m_plugin_loaded) {
        if (error)
            *error = "a plug-in is already loaded";
        return false;
    }
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        if (error)
            *error = std::string("cannot load ") + module.string() + ": " + (why ? why : "?");
        return false;
    }
    auto entry = reinterpret_cast<QvPlugInMainFn>(dlsym(handle, "PlugInMain"));
    if (!entry) {
        dlclose(handle);
        if (error)
            *error = module.string() + " has no PlugInMain";
        return false;
    }
    m_module = handle;
    if (!run_handshake(entry, error)) {
        m_module = nullptr;
        dlclose(handle);
        return false;
    }
    return true;
}

bool HostRuntime::attach_plugin_main(QvPlugInMainFn entry, std::string* error) {
    if (m_plugin_loaded) {
        if (error)
            *error = "a plug-in is already loaded";
        return false;
    }
    if (!entry) {
        if (error)
            *error = "no entry point";
        return false;
    }
    return run_handshake(entry, error);
}

void HostRuntime::remove_plugin_elements() {
    for (auto& category : m_ribbon.categories) {
        for (auto& panel : category->panels) {
            for (auto& e : panel->elements)
                release_element_records(*e);
            std::erase_if(panel->elements, [](const auto& e) { return e->from_plugin; });
        }
    }
    m_toolbars.clear();
    toolbar_buttons.clear();
    menus.clear();
    menu_items.clear();
}

void HostRuntime::unload_plugin() {
    if (!m_plugin_loaded)
        return;
    // Plug-in tabs go first, so the plug-in hears their destruction while its
    // code is still loaded.
    for (auto& tab : m_tabs) {
        if (tab->open && tab->window)
            close_tab(tab->id);
    }
    if (m_plugin.unload)
        m_plugin.unload();
    remove_plugin_elements();
    set_bridge(nullptr);
    language_record.reset();
    document_event_record.reset();
    pre_translate_record.reset();
    m_plugin_loaded = false;
    ++m_plugin_generation;
    m_frontend->elements_changed();
    if (m_module) {
        dlclose(m_module);
        m_module = nullptr;
    }
    emit({{"event", "plugin_unloaded"}, {"name", m_plugin.name}});
}

// ---- events ---------------------------------------------------------------
void HostRuntime::set_event_sink(std::function<void(const nlohmann::json&)> sink) {
    std::lock_guard lock(m_event_mutex);
    m_event_sink = std::move(sink);
}

void HostRuntime::emit(nlohmann::json event) {
    std::function<void(const nlohmann::json&)> sink;
    {
        std::lock_guard lock(m_event_mutex);
        sink = m_event_sink;
    }
    if (sink)
        sink(event);
}

// ---- documents and tabs ------------------------------------------------------
namespace {

// Reads a whole file that is a regular file (or a link to one): a folder named
// like a PDF, a device or a pipe is as unreadable a document as a missing file,
// and a read error fails the open instead of cutting the document short.
bool read_regular_file(const std::filesystem::path& path, std::vector<unsigned char>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    unsigned char chunk[1 << 16];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return ok;
}

} // namespace

Document* HostRuntime::open_document(const std::filesystem::path& path, std::string* error,
                                     OpenedBy by) {
    const std::string name = file_title(path.string());
    auto fail = [&](HostText reason) -> Document* {
        if (error)
            *error = host_text(HostText::open_failed, m_language, name) + "\n\n" +
                     host_text(reason, m_language);
        return nullptr;
    };
    std::vector<unsigned char> bytes;
    if (!read_regular_file(path, bytes))
        return fail(HostText::open_unreadable);
    static const std::string magic = "%PDF-";
    if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin()))
        return fail(HostText::open_not_a_pdf);
    // A file that only starts like a PDF would show as an empty page: it is
    // refused as clearly as any other file that is no PDF.
    {
        GBytes* gb = g_bytes_new_static(bytes.data(), bytes.size());
        PopplerDocument* pdf = poppler_document_new_from_bytes(gb, nullptr, nullptr);
        g_bytes_unref(gb);
        if (!pdf)
            return fail(HostText::open_not_a_pdf);
        g_object_unref(pdf);
    }
    auto doc = std::make_unique<Document>();
    auto tab = std::make_unique<Tab>();
    Document* d = doc.get();
    Tab* t = tab.get();
    {
        std::lock_guard lock(mutex);
        doc->id = m_next_document_id++;
        std::error_code ec;
        auto absolute = std::filesystem::absolute(path, ec);
        doc->path = (ec ? path : absolute).lexically_normal().string();
        doc->kind = document_kind_of(bytes);
        doc->bytes = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
        doc->tab = t;
        tab->id = m_next_tab_id++;
        tab->title = to_utf16(file_title(d->path));
        tab->document = d;
        m_documents.push_back(std::move(doc));
        m_tabs.push_back(std::move(tab));
    }
    m_frontend->create_tab_page(*t, true);
    const int index = tab_index(*t);
    emit({{"event", "document_opened"},
          {"document", d->id},
          {"path", d->path},
          {"kind", d->kind},
          {"tab", t->id},
          {"index", index},
          {"by", by == OpenedBy::plugin ? "plugin" : "host"}});
    emit({{"event", "tab_opened"},
          {"tab", t->id},
          {"title", to_utf8(t->title)},
          {"plugin", false},
          {"index", index}});
    if (m_seal_checker) {
        t->seal_check = SealCheck::pending;
        m_seal_checker->check(t->id, d->bytes);
    }
    fire_document_opened(d);
    tab_activated(t);
    m_frontend->show_tab(*t);
    return d;
}

int HostRuntime::open_document_tab(const std::u16string& path) {
    if (path.empty())
        return 0;
    std::string error;
    if (open_document(to_utf8(path), &error, OpenedBy::plugin))
        return 1;
    // The same box as File > Open's.
    show_error_box(error);
    return 0;
}

void HostRuntime::signatures_arrived(QvTabId id, const SignatureReport& report) {
    Tab* t = find_tab(id);
    if (!t || !t->open || !t->document)
        return;
    t->seal_check = SealCheck::done;
    t->signatures = report;
    emit({{"event", "signatures_checked"},
          {"tab", t->id},
          {"document", t->document->id},
          {"path", t->document->path},
          {"signatures", signatures_json(report, m_language)}});
    m_frontend->signatures_checked(*t);
}

bool HostRuntime::edit_active_document() {
    Document* d = active_document();
    if (!d)
        return false;
    {
        std::lock_guard lock(mutex);
        d->modified = true;
    }
    m_frontend->document_changed(*d);
    emit({{"event", "document_changed"}, {"document", d->id}, {"modified", true}});
    return true;
}

bool HostRuntime::save_active_document(std::string* error) {
    Document* d = active_document();
    if (!d) {
        if (error)
            *error = "no active document";
        return false;
    }
    return save_document(*d, error);
}

namespace {

// The file a save replaces: the document itself, or what its symbolic link
// names (the link stays a link and the document it points to is updated).
std::filesystem::path save_target(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        return path;
    auto resolved = std::filesystem::canonical(path, ec);
    return ec ? path : resolved;
}

// Writes all of `bytes` to a new file of its own beside `target` (created
// exclusively, so nothing planted there is followed or reused), gives it the
// target's permissions and, where allowed, its owner, and makes sure the bytes
// reached the disk: a full disk shows at a write, at the sync or at the close,
// and each one is checked. Returns the new file's path, empty on failure (then
// nothing of it is left).
std::filesystem::path write_beside(const std::filesystem::path& target,
                                   const std::vector<unsigned char>& bytes) {
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".saving-XXXXXX")).string();
    // mkostemp opens with O_CREAT | O_EXCL: a name that exists, a link included,
    // is never opened but another one drawn.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    const std::filesystem::path temp = pattern;
    bool ok = true;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        // Keeping the owner needs privileges; keeping the group often works alone.
        // The owner first: a change of owner may clear set-id bits of the mode.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
        if (::fchmod(fd, existing.st_mode & 07777) != 0)
            ok = false;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0)
            ok = false;
    }
    std::size_t off = 0;
    while (ok && off < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            off += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return {};
    }
    return temp;
}

} // namespace

bool HostRuntime::save_document(Document& document, std::string* error) {
    Document* d = &document;
    // Written beside the file first, then moved over it, so a failed save never
    // leaves a half-written document.
    const std::filesystem::path target = save_target(d->path);
    auto fail = [&] {
        if (error)
            *error = host_text(HostText::save_failed, m_language, file_title(d->path)) + "\n\n" +
                     host_text(HostText::save_failed_detail, m_language);
        return false;
    };
    if (!d->bytes)
        return fail();
    const std::filesystem::path temp = write_beside(target, *d->bytes);
    if (temp.empty())
        return fail();
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail();
    }
    {
        std::lock_guard lock(mutex);
        d->modified = false;
    }
    m_frontend->document_changed(*d);
    emit({{"event", "document_changed"}, {"document", d->id}, {"modified", false}});
    return true;
}

void HostRuntime::show_error_box(const std::string& text) {
    MessageBoxInfo box;
    box.type = QV_MB_ERROR;
    box.text = to_utf16(text);
    box.caption = title();
    show_message_box(box);
}

bool HostRuntime::settle_unsaved(Document& doc) {
    switch (ask_about_unsaved(doc)) {
    case UnsavedChoice::save: {
        std::string error;
        if (!save_document(doc, &error)) {
            show_error_box(error);
            return false;
        }
        return true;
    }
    case UnsavedChoice::discard:
        return true;
    case UnsavedChoice::cancel:
        break;
    }
    return false;
}

HostRuntime::UnsavedChoice HostRuntime::ask_about_unsaved(const Document& doc) {
    MessageBoxInfo box;
    box.type = QV_MB_QUESTION | 3;
    box.caption = title();
    box.text =
        to_utf16(host_text(HostText::save_changes_question, m_language, file_title(doc.path)) +
                 "\n\n" + host_text(HostText::save_changes_detail, m_language));
    box.buttons = {{7, to_utf16(host_text(HostText::button_discard, m_language))},
                   {2, to_utf16(host_text(HostText::button_cancel, m_language))},
                   {6, to_utf16(host_text(HostText::button_save, m_language))}};
    switch (show_message_box(box)) {
    case 6:
        return UnsavedChoice::save;
    case 7:
        return UnsavedChoice::discard;
    default:
        return UnsavedChoice::cancel; // Cancel, the close box, or no answer at all
    }
}

bool HostRuntime::close_tab_asking(QvTabId id) {
    Tab* t = find_tab(id);
    if (!t || !t->open)
        return false;
    if (t->document && t->document->modified) {
        if (!settle_unsaved(*t->document))
            return false;
        // The box ran a nested loop: the tab may have gone meanwhile.
        t = find_tab(id);
        if (!t || !t->open)
            return false;
    }
    return close_tab(id);
}

bool HostRuntime::confirm_close_documents() {
    for (Tab* t : open_tabs()) {
        if (!t->open || !t->document || !t->document->modified)
            continue;
        // The document in question is the one on screen while it is asked about.
        tab_activated(t);
        m_frontend->show_tab(*t);
        if (!settle_unsaved(*t->document))
            return false;
    }
    return true;
}

Document* HostRuntime::active_document() const {
    return m_active_tab && m_active_tab->open ? m_active_tab->document : nullptr;
}

Document* HostRuntime::active_document_locked() const {
    std::lock_guard lock(mutex);
    return active_document();
}

void HostRuntime::tab_activated(Tab* tab) {
    if (tab && !tab->open)
        tab = nullptr;
    if (tab == m_active_tab)
        return;
    {
        std::lock_guard lock(mutex);
        m_active_tab = tab;
    }
    emit({{"event", "tab_activated"}, {"tab", tab ? tab->id : 0}});
    fire_document_activated(active_document());
}

void HostRuntime::fire_document_opened(Document* doc) {
    if (document_event_record && document_event_record->on_document_opened)
        document_event_record->on_document_opened(reinterpret_cast<QvDocument*>(doc));
    refresh_element_states();
}

void HostRuntime::fire_document_activated(Document* doc) {
    if (document_event_record && document_event_record->on_document_activated)
        document_event_record->on_document_activated(reinterpret_cast<QvDocument*>(doc));
    refresh_element_states();
}

namespace {

void window_get_client_size(QvHostWindow* self, int* width, int* height) {
    auto* w = reinterpret_cast<TabWindow*>(self);
    if (width)
        *width = w && w->tab ? w->tab->width : 0;
    if (height)
        *height = w && w->tab ? w->tab->height : 0;
}

void window_set_listener(QvHostWindow* self, void (*on_resize)(void*, int, int),
                         void (*on_destroy)(void*), void* ctx) {
    auto* w = reinterpret_cast<TabWindow*>(self);
    if (!w)
        return;
    w->on_resize = on_resize;
    w->on_destroy = on_destroy;
    w->listener_ctx = ctx;
}

} // namespace

QvHostWindow* HostRuntime::open_plugin_tab(std::u16string title, bool activate,
                                           const QvTabRecord* record) {
    auto tab = std::make_unique<Tab>();
    Tab* t = tab.get();
    {
        std::lock_guard lock(mutex);
        tab->id = m_next_tab_id++;
        tab->title = std::move(title);
        if (record)
            tab->record = *record;
        tab->window = std::make_unique<TabWindow>();
        tab->window->tab = t;
        tab->window->base.size = sizeof(QvHostWindow);
        tab->window->base.get_client_size = &window_get_client_size;
        tab->window->base.set_listener = &window_set_listener;
        m_last_tab_id = tab->id;
        m_tabs.push_back(std::move(tab));
    }
    t->window->base.native_container = m_frontend->create_tab_page(*t, activate);
    emit({{"event", "tab_opened"},
          {"tab", t->id},
          {"title", to_utf8(t->title)},
          {"plugin", true},
          {"index", tab_index(*t)}});
    if (activate) {
        tab_activated(t);
        m_frontend->show_tab(*t);
    }
    return &t->window->base;
}

Tab* HostRuntime::find_tab(QvTabId id) {
    for (auto& t : m_tabs)
        if (t->id == id)
            return t.get();
    return nullptr;
}

std::vector<Tab*> HostRuntime::open_tabs() const {
    std::vector<Tab*> out;
    for (auto& t : m_tabs)
        if (t->open)
            out.push_back(t.get());
    return out;
}

bool HostRuntime::close_tab(QvTabId id) {
    Tab* t = find_tab(id);
    if (!t || !t->open)
        return false;
    {
        std::lock_guard lock(mutex);
        t->open = false;
        if (t->document)
            t->document->open = false;
    }
    if (m_seal_checker)
        m_seal_checker->withdraw(t->id);
    // The plug-in hears of the destruction while its content still sits in the
    // container, so it can take its widgets out; the listener is cleared first so
    // that it can never run twice.
    if (t->window && t->window->on_destroy) {
        auto on_destroy = t->window->on_destroy;
        void* ctx = t->window->listener_ctx;
        t->window->on_destroy = nullptr;
        t->window->on_resize = nullptr;
        on_destroy(ctx);
    }
    m_frontend->destroy_tab_page(*t);
    if (t->window)
        t->window->base.native_container = nullptr;
    emit({{"event", "tab_closed"}, {"tab", t->id}, {"title", to_utf8(t->title)}});
    if (m_active_tab == t) {
        // The tab opened just before becomes the active one, as in most tabbed hosts.
        Tab* next = nullptr;
        for (auto& other : m_tabs)
            if (other->open)
                next = other.get();
        {
            std::lock_guard lock(mutex);
            m_active_tab = nullptr;
        }
        tab_activated(next);
        if (next) {
            m_frontend->show_tab(*next);
        } else {
            emit({{"event", "tab_activated"}, {"tab", 0}});
            fire_document_activated(nullptr);
        }
    }
    return true;
}

int HostRuntime::tab_index(const Tab& tab) const {
    int index = 0;
    for (const auto& t : m_tabs) {
        if (t.get() == &tab)
            return t->open ? index : -1;
        if (t->open)
            ++index;
    }
    return -1;
}

void HostRuntime::tab_resized(Tab& tab, int width, int height) {
    if (tab.width == width && tab.height == height)
        return;
    tab.width = width;
    tab.height = height;
    if (tab.open && tab.window && tab.window->on_resize)
        tab.window->on_resize(tab.window->listener_ctx, width, height);
}

// ---- language ----------------------------------------------------------------
int HostRuntime::language() const {
    return m_language;
}

void HostRuntime::set_language(int language) {
    if (language != language_english && language != language_german)
        return;
    if (language == m_language)
        return;
    m_language = language;
    emit({{"event", "language_changed"}, {"language", language}});
    if (language_record && language_record->on_language_changed)
        language_record->on_language_changed();
    refresh_element_states();
    m_frontend->elements_changed();
    m_frontend->language_changed();
}

// ---- elements ------------------------------------------------------------------
QvToolbarButton* HostRuntime::find_toolbar_button(const std::string& name) const {
    for (auto& t : m_toolbars)
        for (auto* b : t->buttons)
            if (name.empty() || b->name == name)
                return b;
    return nullptr;
}

namespace {
QvRibbonElement* find_in(QvRibbonElement& e, const std::string& name) {
    if (e.name == name)
        return &e;
    for (auto& s : e.sub_items)
        if (auto* f = find_in(*s, name))
            return f;
    return nullptr;
}
} // namespace

QvRibbonElement* HostRuntime::find_ribbon_element(const std::string& name) {
    for (auto& c : m_ribbon.categories)
        for (auto& p : c->panels)
            for (auto& e : p->elements)
                if (auto* f = find_in(*e, name))
                    return f;
    return nullptr;
}

bool HostRuntime::button_enabled(const QvToolbarButton& b) {
    return b.enable ? b.enable(b.record) != 0 : true;
}

bool HostRuntime::element_enabled(const QvRibbonElement& e) {
    // A sub-item without its own enable callback follows its drop-down button.
    if (e.enable)
        return e.enable(e.record) != 0;
    return e.parent ? element_enabled(*e.parent) : true;
}

bool HostRuntime::press_toolbar_button(QvToolbarButton& button, int x, int y) {
    if (!button.press || !button_enabled(button))
        return false;
    emit({{"event", "toolbar_pressed"}, {"name", button.name}});
    button.press(button.record, x, y);
    return true;
}

bool HostRuntime::execute_ribbon_element(QvRibbonElement& element) {
    if (!element.execute || !element_enabled(element))
        return false;
    emit({{"event", "ribbon_pressed"}, {"name", element.name}});
    element.execute(element.record);
    return true;
}

bool HostRuntime::execute_menu_item(QvMenuItem& item) {
    if (!item.execute)
        return false;
    item.execute(item.record);
    return true;
}

namespace {
nlohmann::json element_json(const QvRibbonElement& e) {
    nlohmann::json j{{"name", e.name},
                     {"title", to_utf8(e.title)},
                     {"tooltip_title", to_utf8(e.tooltip_title)},
                     {"tooltip_description", to_utf8(e.tooltip_description)},
                     {"enabled", HostRuntime::element_enabled(e)},
                     {"has_large_image", !e.large_image.pixels.empty()}};
    nlohmann::json subs = nlohmann::json::array();
    for (auto& s : e.sub_items)
        subs.push_back(element_json(*s));
    j["items"] = subs;
    return j;
}
} // namespace

nlohmann::json HostRuntime::elements_json() const {
    nlohmann::json toolbars = nlohmann::json::array();
    for (auto& t : m_toolbars) {
        nlohmann::json buttons = nlohmann::json::array();
        for (auto* b : t->buttons)
            buttons.push_back({{"name", b->name},
                               {"title", to_utf8(b->title)},
                               {"tooltip", to_utf8(b->tooltip)},
                               {"enabled", button_enabled(*b)},
                               {"has_icon", b->has_icon}});
        toolbars.push_back({{"name", t->name},
                            {"title", to_utf8(t->title)},
                            {"caption", to_utf8(t->caption)},
                            {"shown", t->shown},
                            {"buttons", buttons}});
    }
    nlohmann::json ribbon = nlohmann::json::array();
    if (m_options.ui_form == UiForm::ribbon) {
        for (auto& c : m_ribbon.categories)
            for (auto& p : c->panels)
                for (auto& e : p->elements) {
                    auto j = element_json(*e);
                    j["category"] = c->name;
                    j["panel"] = p->name;
                    ribbon.push_back(j);
                }
    }
    return {{"toolbars", toolbars}, {"ribbon", ribbon}};
}

void HostRuntime::refresh_element_states() {
    if (!is_ui_thread())
        return;
    auto now = elements_json();
    if (now == m_last_elements)
        return;
    m_last_elements = now;
    auto event = now;
    event["event"] = "elements";
    emit(event);
    m_frontend->elements_changed();
}

void HostRuntime::release_menu_item(QvMenuItem* item) {
    for (auto& m : menus)
        std::erase(m->items, item);
    menu_items.remove_if([item](const auto& p) { return p.get() == item; });
}

void HostRuntime::release_menu(QvMenu* menu) {
    menus.remove_if([menu](const auto& p) { return p.get() == menu; });
}

void HostRuntime::release_toolbar(QvToolbar* toolbar) {
    auto it = std::find_if(m_toolbars.begin(), m_toolbars.end(),
                           [toolbar](const auto& p) { return p.get() == toolbar; });
    if (it == m_toolbars.end())
        return;
    // The toolbar owns the buttons it holds.
    for (auto* b : (*it)->buttons)
        toolbar_buttons.remove_if([b](const auto& p) { return p.get() == b; });
    m_toolbars.erase(it);
    m_frontend->elements_changed();
}

// ---- message boxes --------------------------------------------------------
int HostRuntime::show_message_box(const MessageBoxInfo& box) {
    int answer = 0;
    auto run = [&] {
        // While the host ends nobody is there to read a box: it is answered at
        // once, as its close box would (OK where OK is all it has).
        if (m_quitting) {
            answer = box.buttons.empty() && (box.type & 0x0F) == 0 ? 1 : 2;
            return;
        }
        nlohmann::json event{{"event", "message_box"},
                             {"type", box.type},
                             {"text", to_utf8(box.text)},
                             {"caption", to_utf8(box.caption)},
                             {"owner", box.owner}};
        if (!box.buttons.empty()) {
            nlohmann::json buttons = nlohmann::json::array();
            for (const auto& [answer, label] : box.buttons)
                buttons.push_back({{"answer", answer}, {"label", to_utf8(label)}});
            event["buttons"] = buttons;
        }
        emit(std::move(event));
        answer = m_frontend->run_message_box(box);
        emit({{"event", "message_box_closed"}, {"text", to_utf8(box.text)}, {"answer", answer}});
    };
    // A box asked for from a worker thread is shown by the UI thread; the worker
    // waits for the answer as it would for a system message box.
    if (is_ui_thread() || !m_frontend->run_on_ui_thread(run))
        run();
    return answer;
}

// ---- bridge -----------------------------------------------------------------
void HostRuntime::set_bridge(const QvPlatformBridge* bridge) {
    std::lock_guard lock(m_bridge_mutex);
    if (bridge && bridge->command)
        m_bridge = *bridge;
    else
        m_bridge.reset();
}

bool HostRuntime::has_bridge() const {
    std::lock_guard lock(m_bridge_mutex);
    return m_bridge.has_value();
}

std::optional<nlohmann::json> HostRuntime::bridge_command(const nlohmann::json& command) {
    std::optional<QvPlatformBridge> bridge;
    {
        std::lock_guard lock(m_bridge_mutex);
        bridge = m_bridge;
    }
    if (!bridge)
        return std::nullopt;
    const std::string text = command.dump();
    char* answer = bridge->command(text.c_str());
    if (!answer)
        return std::nullopt;
    auto parsed = nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
    if (bridge->release)
        bridge->release(answer);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

void HostRuntime::begin_quit() {
    m_quitting = true;
    auto list = bridge_command({{"op", "list_dialogs"}});
    if (!list || !list->value("ok", false))
        return;
    for (const auto& d : (*list)["dialogs"])
        end_plugin_dialog(d.value("window", std::uint64_t{0}));
}

void HostRuntime::end_plugin_dialog(std::uint64_t window) {
    if (window)
        bridge_command({{"op", "close_dialog"}, {"window", window}, {"result", 2}});
}

int HostRuntime::pre_translate(void* message) {
    if (pre_translate_record && pre_translate_record->pre_translate)
        return pre_translate_record->pre_translate(message);
    return 0;
}

} // namespace qvhost

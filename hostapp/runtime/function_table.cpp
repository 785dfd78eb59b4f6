// The host's function table: one plain C function per (category, selector) of
// the plug-in interface, each forwarding to the runtime. Nothing here throws
// into the plug-in: every entry catches at the boundary.
#include "hostapi/host_ops.h"
#include "runtime/cipher.h"
#include "runtime/host_log.h"
#include "runtime/host_runtime.h"
#include "runtime/imaging.h"
#include "runtime/language.h"
#include "runtime/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <type_traits>
#include <unordered_map>

namespace qvhost {

namespace {

// May be null when no runtime exists. The entries that need the runtime test this first and answer
// with zero, null or nothing.
HostRuntime* rt() {
    return HostRuntime::current();
}

// Runs an entry's body and turns any exception into a log line and an empty result, because an
// exception must not cross the C boundary. `what` is the "category/selector" label that appears in
// the log. The empty result is the value-initialised return type: 0 for an int, null for a
// pointer.
template <typename F> auto guarded(const char* what, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        host_log("%s failed: %s", what, e.what());
    } catch (...) {
        host_log("%s failed", what);
    }
    // A void body has no value to make up, so the function simply ends.
    if constexpr (!std::is_void_v<decltype(f())>)
        return decltype(f()){};
}

// Null becomes an empty string here, since constructing a std::u16string from a null pointer is
// undefined. The setters below rely on this to let null clear a text.
std::u16string wide(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// ---- 2: images ---------------------------------------------------------------
QvImage* image_create() {
    return guarded("2/0", [] { return new QvImage(); });
}
int image_size(QvImage* img, int w, int h, int format) {
    return img ? guarded("2/1", [&] { return image_set_size(*img, w, h, format); }) : 0;
}
void image_release(QvImage* img) {
    delete img;
}
void image_fill_rgb(QvImage* img, std::uint32_t rgb) {
    if (img)
        image_fill(*img, rgb);
}
// Pulls the PNG through the plug-in's own callbacks: the size first, then all bytes in one read
// from offset 0. The source is neither kept nor released here. The image returned belongs to the
// plug-in, which gives it back through image_release.
QvImage* image_from_png(QvFileRead* source) {
    if (!source || !source->record.read || !source->record.size_query)
        return nullptr;
    return guarded("2/42", [&]() -> QvImage* {
        const std::uint32_t size = source->record.size_query(source->record.client);
        // 64 MiB is far beyond any icon; a larger claim is not believed.
        if (size == 0 || size > (64u << 20))
            return nullptr;
        std::vector<unsigned char> bytes(size);
        // A zero answer means the read failed, and the buffer is then not decoded.
        if (!source->record.read(source->record.client, bytes.data(), 0, size))
            return nullptr;
        return decode_png(bytes.data(), bytes.size()).release();
    });
}

// ---- 14: file-read objects -------------------------------------------------
QvFileRead* file_read_create(const QvFileReadRecord* record) {
    if (!record)
        return nullptr;
    auto* f = new QvFileRead();
    // The record is copied, so the caller's struct may go after this call. What its `client`
    // pointer refers to must live until file_read_release.
    std::memcpy(&f->record, record, std::min<std::size_t>(sizeof f->record, sizeof *record));
    return f;
}
void file_read_release(QvFileRead* object) {
    if (!object)
        return;
    // The client's release is optional and runs before the wrapper that holds its pointer is
    // deleted.
    if (object->record.release)
        object->record.release(object->record.client);
    delete object;
}

// ---- 17: byte strings -------------------------------------------------------
QvByteString* bytes_create() {
    return new QvByteString();
}
// A null source empties `out` instead of leaving its former text.
void bytes_from_wide(QvByteString* out, const QvWideString* in) {
    if (out)
        out->text = in ? to_utf8(in->text) : std::string();
}
void bytes_destroy(QvByteString* s) {
    delete s;
}
int bytes_length(const QvByteString* s) {
    return s ? static_cast<int>(s->text.size()) : 0;
}
// The pointer belongs to the string and holds until that string is changed or destroyed. Null
// gives a constant empty text, so the caller can read the result without a test.
const char* bytes_buffer(const QvByteString* s) {
    return s ? s->text.c_str() : "";
}

// ---- 18: wide strings ----------------------------------------------------------
QvWideString* wide_create() {
    return new QvWideString();
}
// `length` counts UTF-16 units, not characters or bytes. When it is not negative, that many units
// must be readable at `text`, and a zero unit among them is copied like any other. Null text gives
// an empty string whatever the length.
QvWideString* wide_create_from(const char16_t* text, int length) {
    auto* s = new QvWideString();
    if (text) {
        // A negative length means "up to the terminator".
        if (length < 0)
            s->text.assign(text);
        else
            s->text.assign(text, static_cast<std::size_t>(length));
    }
    return s;
}
void wide_destroy(QvWideString* s) {
    delete s;
}
// Compares UTF-16 units by value, with no regard to language or case. Null on either side counts
// as empty, and the result is brought down to exactly -1, 0 or 1.
int wide_compare(const QvWideString* s, const char16_t* text) {
    const std::u16string a = s ? s->text : std::u16string();
    const std::u16string b = wide(text);
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}
void wide_set(QvWideString* s, const char16_t* text) {
    if (s)
        s->text = wide(text);
}
// Takes the last `n` units: "contract.pdf" has 12, so n = 4 starts at 8 and gives ".pdf". An n of
// 20 gives the whole text, and zero or less gives an empty one. `out` may be the same string as
// `s`, because the work is done on a copy.
void wide_right(const QvWideString* s, int n, QvWideString* out) {
    if (!out)
        return;
    const std::u16string src = s ? s->text : std::u16string();
    const std::size_t count =
        n <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), src.size());
    out->text = src.substr(src.size() - count);
}
void wide_to_utf8(const QvWideString* s, QvByteString* out) {
    if (out)
        out->text = s ? to_utf8(s->text) : std::string();
}
const char16_t* wide_buffer(const QvWideString* s) {
    return s ? s->text.c_str() : u"";
}

// ---- 20: application --------------------------------------------------------
void app_title(QvWideString* out) {
    if (out && rt())
        out->text = rt()->title();
}
// The record is copied into a single slot: a later registration replaces the earlier one, and null
// is ignored rather than clearing it. The document-event and pre-translate registrations work the
// same way.
void app_register_language(const QvLanguageRecord* record) {
    if (rt() && record)
        rt()->language_record = *record;
}
// Goes through the locking variant, so a call from another thread does not race with
// tab_activated. The handle is the Document's address and keeps nothing alive.
QvDocument* app_active_document() {
    return rt() ? reinterpret_cast<QvDocument*>(rt()->active_document_locked()) : nullptr;
}
void app_register_document_events(const QvDocumentEventRecord* record) {
    if (!rt() || !record)
        return;
    rt()->document_event_record = *record;
}
QvHostWindow* app_open_tab(const QvWideString* title, int activate, const QvTabRecord* record) {
    if (!rt())
        return nullptr;
    return guarded("20/57", [&] {
        return rt()->open_plugin_tab(title ? title->text : std::u16string(), activate != 0, record);
    });
}
int app_no_plugin_ui() {
    return rt() && rt()->options().ui_form == UiForm::none ? 1 : 0;
}
int app_has_ribbon() {
    return rt() && rt()->options().ui_form == UiForm::ribbon ? 1 : 0;
}
void app_register_pre_translate(const QvPreTranslateRecord* record) {
    if (rt() && record)
        rt()->pre_translate_record = *record;
}
QvRibbonBar* app_ribbon_bar() {
    return rt() ? rt()->ribbon_bar() : nullptr;
}
// 0 is the headless host and also the answer without a runtime; 1 is GTK.
int app_toolkit() {
    return rt() ? static_cast<int>(rt()->frontend().toolkit()) : 0;
}
void app_report_ui_event(const char* event_json) {
    if (!rt() || !event_json)
        return;
    guarded("20/201", [&] {
        // With exceptions switched off, broken text comes back as a discarded value. It is then
        // passed on raw, as is JSON that is no object or names no event, so that the report is not
        // lost.
        auto parsed = nlohmann::json::parse(event_json, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("event")) {
            rt()->emit({{"event", "ui"}, {"source", "plugin"}, {"raw", std::string(event_json)}});
            return;
        }
        // The plug-in's own event names (dialog_shown, navigate_complete, ...) are
        // passed on as they are, marked with their source.
        parsed["source"] = "plugin";
        // The order of the tests matters: each type is checked before get is called, because get
        // throws on a wrong type. The lookups stop at the first test that fails, so while the host
        // is not quitting `modal` and `window` are not looked at.
        const bool end_it = rt()->quitting() && parsed["event"] == "dialog_shown" &&
                            parsed["modal"].is_boolean() && parsed["modal"].get<bool>() &&
                            parsed["window"].is_number_unsigned();
        // Read now because the next line moves `parsed` away.
        const std::uint64_t window = end_it ? parsed["window"].get<std::uint64_t>() : 0;
        rt()->emit(std::move(parsed));
        // A dialog that comes up while the host ends would hold it up.
        if (end_it)
            rt()->end_plugin_dialog(window);
    });
}
// Unlike the registrations above, a null bridge is passed on to the runtime too.
void app_register_bridge(const QvPlatformBridge* bridge) {
    if (rt())
        rt()->set_bridge(bridge);
}
// 0 tells the plug-in that no turn was run, be it for want of a loop or because the call came from
// another thread, and that it must keep its own events moving.
int app_run_event_loop_once(int wait_ms) {
    if (!rt() || !rt()->is_ui_thread())
        return 0;
    return guarded("20/203", [&] { return rt()->frontend().run_event_loop_once(wait_ms) ? 1 : 0; });
}
int app_wake_ui_thread(void (*fn)(void*), void* context) {
    if (!rt() || !fn)
        return 0;
    // The function is the plug-in's: it runs only while the same load is in.
    const std::uint64_t generation = rt()->plugin_generation();
    return guarded("20/204", [&] {
        // Runs later, so it captures by value and asks for the runtime again instead of keeping a
        // pointer to it. A task queued under generation 3 does nothing if the number reads 4 by
        // then. The entry's 1 therefore says only that the task was accepted, not that `fn` has
        // run.
        return rt()->frontend().wake_ui_thread([fn, context, generation] {
            HostRuntime* now = HostRuntime::current();
            if (now && now->plugin_loaded() && now->plugin_generation() == generation)
                fn(context);
        })
                   ? 1
                   : 0;
    });
}

int app_open_document_tab(const QvWideString* path) {
    if (!rt() || !path || path->text.empty())
        return 0;
    return guarded("20/205", [&] {
        int opened = 0;
        const std::u16string file = path->text;
        // Captures `opened` by reference, which is sound only because run_on_ui_thread waits for
        // the task to end before it returns.
        auto open = [&] { opened = rt()->open_document_tab(file); };
        // Tabs belong to the UI thread: a call from elsewhere is handed to it.
        if (rt()->is_ui_thread())
            open();
        else if (!rt()->frontend().run_on_ui_thread(open))
            host_log("20/205 called off the UI thread, which this "
                     "host cannot reach; nothing opened");
        return opened;
    });
}

// ---- 21: language loader -----------------------------------------------------
QvLoader* loader_create(const char* module_path) {
    if (!rt())
        return nullptr;
    return guarded("21/0", [&] {
        // The configured folder wins. Otherwise the folder is derived from the module's path, and
        // if that is no directory, a fixed name beside the module is taken: for /opt/p/x.so it
        // lies in /opt/p. With neither setting nor module path the loader gets an empty path.
        std::filesystem::path dir = rt()->options().resource_dir;
        if (dir.empty() && module_path && *module_path) {
            dir = resource_dir_for_module(module_path);
            // The build installs the plug-in's resources as quarvel_docusign.res
            // beside the module, whatever the module's file is called.
            std::error_code ec;
            // The error code variant makes a path that cannot be examined count as no directory
            // instead of throwing.
            if (!std::filesystem::is_directory(dir, ec))
                dir = std::filesystem::path(module_path).parent_path() / "quarvel_docusign.res";
        }
        auto* loader = new QvLoader(dir);
        // The loader starts in the host's current language; the plug-in can choose another through
        // loader_set_language.
        loader->set_language(rt()->language());
        return loader;
    });
}
void loader_release(QvLoader* loader) {
    delete loader;
}
void loader_set_language(QvLoader* loader, int language) {
    if (loader)
        loader->set_language(language);
}
// Without a runtime the answer is English, so the caller always gets a usable language.
int app_language() {
    return rt() ? rt()->language() : language_english;
}
// The host does not touch the dialog's controls itself. It looks up the texts for the dialog's
// number and sends them as a "localise" command naming the window. When there are no texts for
// that number, nothing is sent.
void loader_localise_dialog(QvLoader* loader, std::uint64_t dialog_window, int dialog_id) {
    if (!loader || !rt())
        return;
    guarded("21/5", [&] {
        auto texts = loader->dialog_texts(dialog_id);
        if (texts.is_null())
            return;
        nlohmann::json command{{"op", "localise"}, {"window", dialog_window}};
        if (texts.contains("caption") && texts["caption"].is_string())
            command["caption"] = texts["caption"];
        // A dialog with a caption but no control texts still sends an empty object, so the command
        // has a "texts" entry in either case.
        command["texts"] = texts.value("controls", nlohmann::json::object());
        rt()->bridge_command(command);
    });
}
// Returns the length in bytes, not characters, and writes no terminator: "OK" gives 4. With a null
// buffer it only measures, so a caller can ask for the size, make room and call again. The
// buffer's size is not passed in, so it must hold the whole text. An unknown id gives 0, as an
// empty text does.
int loader_string(QvLoader* loader, int id, char16_t* buffer) {
    if (!loader)
        return 0;
    return guarded("21/6", [&] {
        auto text = loader->string_text(id);
        if (!text)
            return 0;
        const int bytes = static_cast<int>(text->size() * sizeof(char16_t));
        if (buffer)
            std::memcpy(buffer, text->data(), static_cast<std::size_t>(bytes));
        return bytes;
    });
}

// ---- 23: toolbar buttons ---------------------------------------------------------
QvToolbarButton* button_create(const char* name, int flags) {
    if (!rt())
        return nullptr;
    auto b = std::make_unique<QvToolbarButton>();
    b->name = name ? name : "";
    b->flags = flags;
    // The runtime owns the button and the plug-in gets a plain pointer. Once added to a toolbar,
    // the button is destroyed with it. No refresh is needed yet, because the snapshot lists only
    // buttons that are in a toolbar.
    rt()->toolbar_buttons.push_back(std::move(b));
    return rt()->toolbar_buttons.back().get();
}
// Called after a change that the element snapshot can show. refresh_element_states compares before
// it reports, so a call that changed nothing costs a snapshot but sends no event.
void changed() {
    if (rt())
        rt()->refresh_element_states();
}
void button_title(QvToolbarButton* b, const char16_t* title) {
    if (b) {
        b->title = wide(title);
        changed();
    }
}
void button_tooltip(QvToolbarButton* b, const char16_t* tooltip) {
    if (b) {
        b->tooltip = wide(tooltip);
        changed();
    }
}
void button_icon(QvToolbarButton* b, QvImage* icon, int) {
    if (!b)
        return;
    // An image without pixels counts as no icon.
    b->has_icon = icon && !icon->pixels.empty();
    // The pixels are copied, so the plug-in may release its image right after the call. Null
    // clears the icon.
    b->icon = icon ? *icon : QvImage();
    // The frontend is told directly because the snapshot records only whether there is an icon:
    // replacing one icon with another would look unchanged there.
    if (rt())
        rt()->frontend().elements_changed();
    changed();
}
// A null callback makes the button permanently enabled, as button_enabled says yes when there is
// none.
void button_enable(QvToolbarButton* b, QvEnableCallback cb) {
    if (b) {
        b->enable = cb;
        changed();
    }
}
// No refresh follows, because the press callback is not part of the snapshot.
void button_press(QvToolbarButton* b, QvPressCallback cb) {
    if (b)
        b->press = cb;
}
// The pointer is handed back to the enable and press callbacks as it is. The host does not own it
// and does not release it, unlike a ribbon element's record.
void button_set_record(QvToolbarButton* b, void* record) {
    if (b)
        b->record = record;
}
void* button_record(QvToolbarButton* b) {
    return b ? b->record : nullptr;
}

// ---- 24: toolbars ----------------------------------------------------------------
QvToolbar* toolbar_create(const char* name, const char16_t* title) {
    if (!rt())
        return nullptr;
    auto t = std::make_unique<QvToolbar>();
    t->name = name ? name : "";
    t->title = wide(title);
    // The list owns the toolbar, and the pointer returned holds until release_toolbar or
    // remove_plugin_elements takes it out.
    rt()->toolbar_list().push_back(std::move(t));
    return rt()->toolbar_list().back().get();
}
void toolbar_release(QvToolbar* t) {
    if (t && rt())
        rt()->release_toolbar(t);
}
void toolbar_add(QvToolbar* t, QvToolbarButton* b) {
    if (!t || !b)
        return;
    // Adding a button twice keeps its first place instead of listing it a second time.
    if (std::find(t->buttons.begin(), t->buttons.end(), b) == t->buttons.end())
        t->buttons.push_back(b);
    // From here on the button shares the toolbar's life: release_toolbar destroys the buttons the
    // toolbar holds, and the plug-in's pointers to them end with it.
    b->toolbar = t;
    if (rt())
        rt()->frontend().elements_changed();
    changed();
}
void toolbar_caption(QvToolbar* t, const char16_t* caption) {
    if (t) {
        t->caption = wide(caption);
        changed();
    }
}
void toolbar_show(QvToolbar* t) {
    if (!t)
        return;
    t->shown = true;
    if (rt())
        rt()->frontend().elements_changed();
    changed();
}

// ---- 26: documents --------------------------------------------------------------
Document* doc(QvDocument* d) {
    // Undoes the cast made where handles are given out, in app_active_document and the document
    // events. Only a pointer from there is valid here, and nothing in the type system checks that.
    return reinterpret_cast<Document*>(d);
}
int document_modified(QvDocument* d) {
    if (!d || !rt())
        return 0;
    // The flag is changed under this mutex by edits and saves, so it may be asked for from any
    // thread while the document exists.
    std::lock_guard lock(rt()->mutex);
    return doc(d)->modified ? 1 : 0;
}
void document_path_read(QvDocument* d) {
    // The host's documents need nothing once their path was read; kept as an event
    // so tests can see the plug-in's call.
    if (d && rt() && rt()->is_ui_thread())
        rt()->emit({{"event", "document_path_released"}, {"document", doc(d)->id}});
}
void document_path(QvDocument* d, QvWideString* out) {
    if (!out)
        return;
    if (!d || !rt()) {
        // Emptied so that a string used again does not keep the path of an earlier document.
        out->text.clear();
        return;
    }
    // The path is converted and copied while the lock is held; the plug-in then reads its own
    // string without it.
    std::lock_guard lock(rt()->mutex);
    out->text = to_utf16(doc(d)->path);
}
int document_kind(QvDocument* d) {
    if (!d || !rt())
        return 0;
    std::lock_guard lock(rt()->mutex);
    return doc(d)->kind;
}

// ---- 28/29: menus ---------------------------------------------------------------
QvMenu* menu_create() {
    if (!rt())
        return nullptr;
    rt()->menus.push_back(std::make_unique<QvMenu>());
    return rt()->menus.back().get();
}
void menu_destroy(QvMenu* m) {
    if (m && rt())
        rt()->release_menu(m);
}
// Inserting an item that is already there moves it, and the position counts in the list without
// it: A put at 1 in [A, B, C] leaves [B, C] first and then gives [B, A, C]. A negative position
// appends, and one beyond the end is cut back to the end.
void menu_insert(QvMenu* m, QvMenuItem* item, int position) {
    if (!m || !item)
        return;
    std::erase(m->items, item);
    const std::size_t at =
        position < 0 ? m->items.size()
                     : std::min<std::size_t>(static_cast<std::size_t>(position), m->items.size());
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), item);
}
// Takes the item out of this menu only; it stays alive until item_release.
void menu_remove(QvMenu* m, QvMenuItem* item) {
    if (m)
        std::erase(m->items, item);
}
QvMenuItem* menu_popup(QvMenu* m, int x, int y) {
    if (!m || !rt())
        return nullptr;
    return guarded("28/11", [&]() -> QvMenuItem* {
        // Sent before the modal call, which returns only when the menu is gone, so a listener
        // learns what is on offer while a choice is still open.
        rt()->emit({{"event", "menu_shown"}, {"items", menu_items_json(*m)}, {"x", x}, {"y", y}});
        // Callbacks can run while the menu is up and may remove or release items. The pointer that
        // comes back is therefore only compared with the list below before anything is read
        // through it. The choice is returned to the plug-in, not executed here.
        QvMenuItem* chosen = rt()->frontend().run_popup_menu(*m, x, y);
        // Only an item still in the menu can be the answer.
        if (chosen && std::find(m->items.begin(), m->items.end(), chosen) == m->items.end())
            chosen = nullptr;
        rt()->emit({{"event", "menu_closed"}, {"chosen", chosen ? chosen->name : std::string()}});
        return chosen;
    });
}
// The three unnamed numbers are accepted for the interface's sake and not used. The item belongs
// to the runtime and appears nowhere until menu_insert puts it in a menu.
QvMenuItem* item_create(const char* name, const char16_t* title, int, int, int) {
    if (!rt())
        return nullptr;
    auto i = std::make_unique<QvMenuItem>();
    i->name = name ? name : "";
    i->title = wide(title);
    rt()->menu_items.push_back(std::move(i));
    return rt()->menu_items.back().get();
}
void item_release(QvMenuItem* item) {
    if (item && rt())
        rt()->release_menu_item(item);
}
void item_title(QvMenuItem* item, const char16_t* title) {
    if (item)
        item->title = wide(title);
}
void item_execute(QvMenuItem* item, QvExecuteCallback cb) {
    if (item)
        item->execute = cb;
}
void* item_record(QvMenuItem* item) {
    return item ? item->record : nullptr;
}
void item_set_record(QvMenuItem* item, void* record) {
    if (item)
        item->record = record;
}

// ---- 30: message boxes -------------------------------------------------------
int message_box(const char16_t* text, int type, const char16_t* caption, int flags,
                std::uint64_t owner) {
    if (!rt())
        return 0;
    return guarded("30/3", [&] {
        // `buttons` stays empty, so the box takes its buttons from the low bits of `type`; only
        // the host's own questions name theirs. A result of 0 means that there was no runtime or
        // that the box failed with an exception.
        MessageBoxInfo box;
        box.text = wide(text);
        box.type = type;
        box.caption = wide(caption);
        box.flags = flags;
        box.owner = owner;
        return rt()->show_message_box(box);
    });
}
// Both remembers the window as the latest dialog and announces it, so it can be asked for later or
// followed through the events.
void hand_dialog(std::uint64_t dialog_window) {
    if (!rt())
        return;
    rt()->set_last_dialog_window(dialog_window);
    rt()->emit({{"event", "dialog_handed"}, {"window", dialog_window}});
}

// ---- 34/73/93/96: PDF rendering -------------------------------------------------
QvPdfStream* stream_create(const void* bytes, std::uint32_t size) {
    // The bytes are copied, so the caller's buffer may go at once. Null bytes or a size of zero
    // still give a valid, empty stream rather than null.
    auto* s = new QvPdfStream();
    if (bytes && size)
        s->bytes.assign(static_cast<const unsigned char*>(bytes),
                        static_cast<const unsigned char*>(bytes) + size);
    return s;
}
void stream_release(QvPdfStream* s) {
    delete s;
}
QvPdfDocument* pdf_open(QvPdfStream* s) {
    if (!s)
        return nullptr;
    // release() passes ownership out through the C interface, and pdf_release takes it back. A
    // document that could not be opened arrives as null. Pages work the same way with
    // page_release.
    return guarded("73/0", [&] { return open_pdf(s->bytes).release(); });
}
void pdf_release(QvPdfDocument* d) {
    delete d;
}
QvPdfPage* page_open(QvPdfDocument* d, int index) {
    if (!d)
        return nullptr;
    return guarded("93/0", [&] { return pdf_page(*d, index).release(); });
}
void page_release(QvPdfPage* p) {
    delete p;
}
QvRenderDevice* device_create(QvImage* target) {
    if (!target)
        return nullptr;
    auto* d = new QvRenderDevice();
    // The device only borrows the image: the plug-in must keep it until the device is no longer
    // used for rendering, and device_release does not delete it.
    d->target = target;
    return d;
}
void device_release(QvRenderDevice* d) {
    delete d;
}
int device_render(QvRenderDevice* dev, QvPdfPage* page, int x, int y, int w, int h, int rotation) {
    if (!dev || !dev->target || !page)
        return 0;
    // Draws straight into the image the device was created with. 0 is also the answer when a part
    // is missing or the rendering throws.
    return guarded("96/2", [&] { return render_page(*dev->target, *page, x, y, w, h, rotation); });
}

// ---- 146: tabs -------------------------------------------------------------------
QvTabManager* tab_manager() {
    // One object for the whole process that serves as a handle: the tab functions below ignore it
    // and ask the runtime. The plug-in must not delete it.
    static QvTabManager manager;
    return &manager;
}
QvTabId tab_last(QvTabManager*) {
    return rt() ? rt()->last_opened_tab() : 0;
}
void tab_close(QvTabManager*, QvTabId tab) {
    // Goes straight to close_tab, without the question about unsaved changes that close_tab_asking
    // puts first.
    if (rt())
        guarded("146/4", [&] { rt()->close_tab(tab); });
}

// ---- 151..155: ribbon --------------------------------------------------------------
QvRibbonCategory* ribbon_category(QvRibbonBar* bar, const char* name) {
    if (!bar || !name)
        return nullptr;
    // Only looks up and never creates: the plug-in can add to categories and panels that exist,
    // and gets null for any other name.
    for (auto& c : bar->categories)
        if (c->name == name)
            return c.get();
    return nullptr;
}
QvRibbonPanel* ribbon_panel(QvRibbonCategory* c, const char* name) {
    if (!c || !name)
        return nullptr;
    for (auto& p : c->panels)
        if (p->name == name)
            return p.get();
    return nullptr;
}
// Hands out a plain pointer that the caller must take into a unique_ptr at once, as panel_add and
// button_add_item do. The from_plugin mark is what remove_plugin_elements later erases by.
QvRibbonElement* make_element(int kind, const char* name, const char16_t* title, int flags) {
    auto e = std::make_unique<QvRibbonElement>();
    e->name = name ? name : "";
    e->title = wide(title);
    e->kind = kind;
    e->flags = flags;
    e->from_plugin = true;
    e->button = std::make_unique<QvRibbonButton>();
    // The element owns its button, and this pointer leads back. It holds because the element stays
    // at one place on the heap when its owner is moved.
    e->button->element = e.get();
    return e.release();
}
QvRibbonElement* panel_add(QvRibbonPanel* p, int kind, const char* name, const char16_t* title,
                           int flags) {
    if (!p)
        return nullptr;
    // The panel owns the element from here on; the plug-in's pointer ends when
    // remove_plugin_elements erases it.
    p->elements.emplace_back(make_element(kind, name, title, flags));
    changed();
    return p->elements.back().get();
}
QvRibbonElement* panel_find(QvRibbonPanel* p, const char* name) {
    if (!p || !name)
        return nullptr;
    // Looks at the panel's own elements only. Sub-items of a drop-down are found through
    // element_find_item on their parent.
    for (auto& e : p->elements)
        if (e->name == name)
            return e.get();
    return nullptr;
}
QvRibbonElement* button_add_item(QvRibbonButton* b, int kind, const char* name,
                                 const char16_t* title, int position, int, int, int) {
    if (!b || !b->element)
        return nullptr;
    auto& subs = b->element->sub_items;
    std::unique_ptr<QvRibbonElement> e(make_element(kind, name, title, 0));
    // Set before the refresh below, because an element without its own enable callback is judged
    // by its parent.
    e->parent = b->element;
    // Kept because the move into the list empties `e`.
    QvRibbonElement* raw = e.get();
    // The same rule as for menus: with two sub-items, position 1 goes between them, while -1 and 7
    // both append.
    const std::size_t at =
        position < 0 ? subs.size()
                     : std::min<std::size_t>(static_cast<std::size_t>(position), subs.size());
    subs.insert(subs.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
    changed();
    return raw;
}
void element_execute(QvRibbonElement* e, QvExecuteCallback cb) {
    if (e)
        e->execute = cb;
}
// A null callback returns the element to the default: it follows its parent, or is enabled when it
// has none.
void element_enable(QvRibbonElement* e, QvEnableCallback cb) {
    if (e) {
        e->enable = cb;
        changed();
    }
}
// With a release function the host takes charge of the record and releases it when another
// replaces it or the plug-in's elements are removed. Without one the record stays the plug-in's
// concern. Setting the same record again does not release it and only changes the function.
void element_set_record(QvRibbonElement* e, void* record, QvRecordRelease release) {
    if (!e)
        return;
    // A record replaced by another is released by the function it came with.
    if (e->record && e->release && e->record != record)
        e->release(e->record);
    e->record = record;
    e->release = release;
}
void* element_record(QvRibbonElement* e) {
    return e ? e->record : nullptr;
}
void element_tooltip_title(QvRibbonElement* e, const char16_t* text) {
    if (e) {
        e->tooltip_title = wide(text);
        changed();
    }
}
void element_tooltip_description(QvRibbonElement* e, const char16_t* text) {
    if (e) {
        e->tooltip_description = wide(text);
        changed();
    }
}
void element_title(QvRibbonElement* e, const char16_t* text) {
    if (e) {
        e->title = wide(text);
        changed();
    }
}
void button_images(QvRibbonButton* b, QvImage* large, QvImage* small) {
    if (!b || !b->element)
        return;
    // Both images are copied and null clears, so a call with only one image drops the other.
    b->element->large_image = large ? *large : QvImage();
    b->element->small_image = small ? *small : QvImage();
    // Told directly, since the snapshot notes only whether a large image exists and would miss a
    // new picture or a changed small one.
    if (rt())
        rt()->frontend().elements_changed();
    changed();
}
QvRibbonElement* element_find_item(QvRibbonElement* e, const char* name) {
    if (!e || !name)
        return nullptr;
    for (auto& s : e->sub_items)
        if (s->name == name)
            return s.get();
    return nullptr;
}
// make_element gives each element a button, whatever its kind, so images and sub-items can be
// added to any of them. The button lives as long as its element.
QvRibbonButton* element_button(QvRibbonElement* e) {
    return e ? e->button.get() : nullptr;
}

// The table itself: one row per operation, named as the plug-in names it; a
// function whose type is not the operation's does not build. Function pointers
// travel as void*, as the interface says.
struct TableEntry {
    int category;
    int selector;
    void* function;
};

// `Op` is passed for its type alone, which carries the numbers and the expected signature. The
// check has to happen here, because the cast to void* drops the type and a wrong signature would
// otherwise show only when the plug-in calls.
template <typename Op, typename F> TableEntry entry(Op, F* f) {
    static_assert(std::is_same_v<F*, typename Op::Fn>, "the host function has another type");
    return TableEntry{Op::category, Op::selector, reinterpret_cast<void*>(f)};
}

// Puts the category in the upper 32 bits and the selector in the lower: (20, 57) becomes
// 0x1400000039. Both pass through a 32-bit unsigned type first, since a selector of -1 widened
// directly would fill the category's half with ones.
constexpr std::uint64_t table_key(int category, int selector) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(category)) << 32) |
           static_cast<std::uint32_t>(selector);
}

void* lookup(int category, int selector) {
    namespace ops = hostapi::ops;
    // Built once, on the first lookup; the language makes other threads wait for that. Afterwards
    // the map is only read, so lookups need no lock.
    static const auto* table = [] {
        const TableEntry rows[] = {
            entry(ops::image_create, &image_create),
            entry(ops::image_size, &image_size),
            entry(ops::image_release, &image_release),
            entry(ops::image_fill_rgb, &image_fill_rgb),
            entry(ops::image_from_png, &image_from_png),
            entry(ops::file_read_create, &file_read_create),
            entry(ops::file_read_release, &file_read_release),
            entry(ops::byte_string_create, &bytes_create),
            entry(ops::byte_string_from_wide, &bytes_from_wide),
            entry(ops::byte_string_destroy, &bytes_destroy),
            entry(ops::byte_string_length, &bytes_length),
            entry(ops::byte_string_buffer, &bytes_buffer),
            entry(ops::wide_string_create, &wide_create),
            entry(ops::wide_string_create_from, &wide_create_from),
            entry(ops::wide_string_destroy, &wide_destroy),
            entry(ops::wide_string_compare, &wide_compare),
            entry(ops::wide_string_set, &wide_set),
            entry(ops::wide_string_right, &wide_right),
            entry(ops::wide_string_to_utf8, &wide_to_utf8),
            entry(ops::wide_string_buffer, &wide_buffer),
            entry(ops::app_title, &app_title),
            entry(ops::app_register_language, &app_register_language),
            entry(ops::app_active_document, &app_active_document),
            entry(ops::app_register_document_events, &app_register_document_events),
            entry(ops::app_open_tab, &app_open_tab),
            entry(ops::app_no_plugin_ui, &app_no_plugin_ui),
            entry(ops::app_has_ribbon, &app_has_ribbon),
            entry(ops::app_register_pre_translate, &app_register_pre_translate),
            entry(ops::app_ribbon_bar, &app_ribbon_bar),
            entry(ops::app_toolkit, &app_toolkit),
            entry(ops::app_report_ui_event, &app_report_ui_event),
            entry(ops::app_register_bridge, &app_register_bridge),
            entry(ops::app_run_event_loop_once, &app_run_event_loop_once),
            entry(ops::app_wake_ui_thread, &app_wake_ui_thread),
            entry(ops::app_open_document_tab, &app_open_document_tab),
            entry(ops::loader_create, &loader_create),
            entry(ops::loader_release, &loader_release),
            entry(ops::loader_set_language, &loader_set_language),
            entry(ops::app_language, &app_language),
            entry(ops::loader_localise_dialog, &loader_localise_dialog),
            entry(ops::loader_string, &loader_string),
            entry(ops::toolbar_button_create, &button_create),
            entry(ops::toolbar_button_title, &button_title),
            entry(ops::toolbar_button_tooltip, &button_tooltip),
            entry(ops::toolbar_button_icon, &button_icon),
            entry(ops::toolbar_button_enable, &button_enable),
            entry(ops::toolbar_button_press, &button_press),
            entry(ops::toolbar_button_set_record, &button_set_record),
            entry(ops::toolbar_button_record, &button_record),
            entry(ops::toolbar_create, &toolbar_create),
            entry(ops::toolbar_release, &toolbar_release),
            entry(ops::toolbar_add, &toolbar_add),
            entry(ops::toolbar_caption, &toolbar_caption),
            entry(ops::toolbar_show, &toolbar_show),
            entry(ops::document_modified, &document_modified),
            entry(ops::document_path_read, &document_path_read),
            entry(ops::document_path, &document_path),
            entry(ops::document_kind, &document_kind),
            entry(ops::menu_create, &menu_create),
            entry(ops::menu_destroy, &menu_destroy),
            entry(ops::menu_insert, &menu_insert),
            entry(ops::menu_remove, &menu_remove),
            entry(ops::menu_popup, &menu_popup),
            entry(ops::menu_item_create, &item_create),
            entry(ops::menu_item_release, &item_release),
            entry(ops::menu_item_title, &item_title),
            entry(ops::menu_item_execute, &item_execute),
            entry(ops::menu_item_record, &item_record),
            entry(ops::menu_item_set_record, &item_set_record),
            entry(ops::message_box, &message_box),
            entry(ops::hand_dialog, &hand_dialog),
            entry(ops::pdf_stream_create, &stream_create),
            entry(ops::pdf_stream_release, &stream_release),
            entry(ops::pdf_document_open, &pdf_open),
            entry(ops::pdf_document_release, &pdf_release),
            entry(ops::pdf_page_open, &page_open),
            entry(ops::pdf_page_release, &page_release),
            entry(ops::render_device_create, &device_create),
            entry(ops::render_device_release, &device_release),
            entry(ops::render_device_render, &device_render),
            entry(ops::cipher_set_key, &cipher_set_key),
            entry(ops::cipher_set_iv, &cipher_set_iv),
            entry(ops::cipher_encipher, &cipher_encipher),
            entry(ops::tab_manager, &tab_manager),
            entry(ops::tab_last, &tab_last),
            entry(ops::tab_close, &tab_close),
            entry(ops::ribbon_bar_category, &ribbon_category),
            entry(ops::ribbon_category_panel, &ribbon_panel),
            entry(ops::ribbon_panel_add, &panel_add),
            entry(ops::ribbon_panel_find, &panel_find),
            entry(ops::ribbon_button_add_item, &button_add_item),
            entry(ops::ribbon_element_execute, &element_execute),
            entry(ops::ribbon_element_enable, &element_enable),
            entry(ops::ribbon_element_set_record, &element_set_record),
            entry(ops::ribbon_element_record, &element_record),
            entry(ops::ribbon_element_tooltip_title, &element_tooltip_title),
            entry(ops::ribbon_element_tooltip_description, &element_tooltip_description),
            entry(ops::ribbon_element_title, &element_title),
            entry(ops::ribbon_button_images, &button_images),
            entry(ops::ribbon_element_find_item, &element_find_item),
            entry(ops::ribbon_element_button, &element_button),
        };
        // Not deleted on purpose of its lifetime: a lookup made while static objects are being
        // destroyed still finds it.
        auto* map = new std::unordered_map<std::uint64_t, void*>; // lives as long as the process
        // emplace keeps the entry already present, so if two rows had the same pair of numbers,
        // the earlier row would count.
        for (const auto& row : rows)
            map->emplace(table_key(row.category, row.selector), row.function);
        return map;
    }();
    const auto it = table->find(table_key(category, selector));
    return it == table->end() ? nullptr : it->second;
}

} // namespace

// An operation the runtime withholds looks to the plug-in just like one that does not exist: null,
// with a log entry. Without a runtime the table still answers, because the entries that need one
// test for it themselves.
void* HostRuntime::get_entry(int category, int selector, void* /*plugin_id*/) {
    HostRuntime* runtime = current();
    void* f =
        runtime && runtime->withholds(category, selector) ? nullptr : lookup(category, selector);
    if (!f) {
        if (runtime)
            runtime->log_missing(category, selector);
        else
            host_log("no host for (%d, %d)", category, selector);
    }
    return f;
}

} // namespace qvhost

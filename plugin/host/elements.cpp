/*
 * Puts the plug-in's commands into the host's interface, as a ribbon drop-down when the host has a
 * ribbon and otherwise as a popup menu behind a toolbar button, and adapts them to login, language
 * and document. Elements carry a command record, which the execute and press callbacks hand to
 * run_command. Ribbon elements are found again by name for each change, while menu and toolbar
 * pointers live in the plug-in state, where null means there is no such element. Login and Logout
 * share one place in either form.
 */
#include "host/elements.h"

#include "host/command_record.h"
#include "host/commands.h"
#include "host/plugin_state.h"
#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "platform/boundary.h"
#include "platform/html_view.h"
#include "resources/resource_store.h"
#include "resources/strings.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace host {
using namespace hostapi;
namespace {

using resources::load_text;

// The category and the panel are only looked up, so these two names must match the host's own. The
// names below them are given when an element is added and used again to find it, so both uses must
// stay the same.
constexpr const char* kCategoryName = "Ribbon_Category_Protect";
constexpr const char* kPanelName = "Protect_Panel_Signature";
constexpr const char* kRibbonButtonName = "DocuSign";
constexpr const char* kRibbonLoginName = "Login";
constexpr const char* kRibbonSignName = "SignDoc";
constexpr const char* kRibbonSendName = "SendDoc";
constexpr const char* kRibbonEnvelopesName = "DocuSignEnvelopes";

// The host's panel that carries our drop-down, looked up afresh each time: the
// host owns the ribbon and may have rebuilt it.
QvRibbonPanel* find_panel() {
    QvRibbonBar* bar = host_call(ops::app_ribbon_bar)();
    if (!bar)
        return nullptr;
    QvRibbonCategory* category = host_call(ops::ribbon_bar_category)(bar, kCategoryName);
    if (!category)
        return nullptr;
    return host_call(ops::ribbon_category_panel)(category, kPanelName);
}

// Null when the ribbon, the category, the panel or the drop-down itself is missing, so callers
// need just one test.
QvRibbonElement* find_ribbon_element() {
    QvRibbonPanel* panel = find_panel();
    return panel ? host_call(ops::ribbon_panel_find)(panel, kRibbonButtonName) : nullptr;
}

QvRibbonElement* find_ribbon_item(const char* name) {
    QvRibbonElement* element = find_ribbon_element();
    return element ? host_call(ops::ribbon_element_find_item)(element, name) : nullptr;
}

// Accepts null because loading an image may have failed.
void release_image(QvImage* image) {
    if (image)
        host_call(ops::image_release)(image);
}

void set_ribbon_button_texts(QvRibbonElement* element) {
    host_call(ops::ribbon_element_title)(element, load_text(resources::str_docusign).c_str());
    host_call(ops::ribbon_element_tooltip_title)(element,
                                                 load_text(resources::str_docusign).c_str());
    host_call(ops::ribbon_element_tooltip_description)(
        element, load_text(resources::str_sign_pdfs_with_docusign).c_str());
    // The host keeps the last tooltip title it is given.
    host_call(ops::ribbon_element_tooltip_title)(element,
                                                 load_text(resources::str_docusign_button).c_str());
}

// Adds one entry to the drop-down with a record of its own. The release function goes along with
// the record, which is why release_elements does not free ribbon records. When the host adds no
// item, no record is made and stored_button keeps its former value.
QvRibbonElement* append_ribbon_item(QvRibbonButton* button, const char* name, int title_id,
                                    std::int32_t kind, QvRibbonButton*& stored_button) {
    QvRibbonElement* item = host_call(ops::ribbon_button_add_item)(
        button, 0, name, load_text(title_id).c_str(), -1, 1, 0, 0);
    if (!item)
        return nullptr;
    stored_button = host_call(ops::ribbon_element_button)(item);
    host_call(ops::ribbon_element_set_record)(item, make_command_record(kind, true),
                                              &release_command_record);
    // The record is already in place when the item becomes executable; without one the callback
    // would do nothing.
    host_call(ops::ribbon_element_execute)(item, &ribbon_execute_callback);
    return item;
}

void create_ribbon_form() {
    PluginState& state = plugin_state();
    QvRibbonPanel* panel = find_panel();
    if (!panel)
        return; // a host without this panel simply gets no ribbon elements
    QvImage* small_image = load_png_bitmap(6016);
    QvImage* large_image = load_png_bitmap(6018);
    QvRibbonElement* element = host_call(ops::ribbon_panel_add)(
        panel, 0, kRibbonButtonName, load_text(resources::str_docusign).c_str(), 1);
    if (element) {
        // Stored only on success: a ribbon_element that is not null tells on_language_changed and
        // update_enable_state that the ribbon form is in use.
        state.ribbon_element = element;
        state.ribbon_button = host_call(ops::ribbon_element_button)(element);
        // The host takes the large image before the small one.
        host_call(ops::ribbon_button_images)(state.ribbon_button, large_image, small_image);
        set_ribbon_button_texts(element);
        append_ribbon_item(state.ribbon_button, kRibbonLoginName, resources::str_login_to_docusign,
                           command_login, state.login_button);
        append_ribbon_item(state.ribbon_button, kRibbonSignName, resources::str_sign_with_docusign,
                           command_sign, state.sign_doc_button);
        append_ribbon_item(state.ribbon_button, kRibbonSendName, resources::str_send_via_docusign,
                           command_send, state.send_doc_button);
        append_ribbon_item(state.ribbon_button, kRibbonEnvelopesName,
                           resources::str_envelopes_command, command_envelopes,
                           state.envelopes_button);
        host_call(ops::ribbon_element_enable)(element, &enable_callback);
    }
    // Both images were loaded before it was known whether the host would add the element, so they
    // are released on either path.
    release_image(small_image);
    release_image(large_image);
}

// The record is made only once the item exists, so a failed creation leaves nothing to free. No
// release function goes with it, unlike in the ribbon, so drop_menu_item has to free the record
// itself.
QvMenuItem* make_menu_item(const char* name, int title_id, std::int32_t kind, bool executable) {
    QvMenuItem* item = host_call(ops::menu_item_create)(name, load_text(title_id).c_str(), 0, 0, 0);
    if (!item)
        return nullptr;
    host_call(ops::menu_item_set_record)(item, make_command_record(kind, false));
    if (executable)
        host_call(ops::menu_item_execute)(item, &menu_execute_callback);
    return item;
}

// Releases a menu item's record, takes the item out of the menu and destroys it.
void drop_menu_item(QvMenuItem*& item, bool remove_from_menu) {
    // The pointer comes by reference so that it can be cleared at the end. A null one ends the
    // call here, which lets callers pass items that were never made.
    if (!item)
        return;
    release_command_record(host_call(ops::menu_item_record)(item));
    // Cleared at once so that the item does not carry a freed record through its removal and
    // release.
    host_call(ops::menu_item_set_record)(item, nullptr);
    // release_elements passes false because it destroys the whole menu afterwards; the login and
    // logout swaps pass true because the menu lives on.
    if (remove_from_menu && plugin_state().popup_menu)
        host_call(ops::menu_remove)(plugin_state().popup_menu, item);
    host_call(ops::menu_item_release)(item);
    item = nullptr;
}

// The menu comes first because the toolbar button's record has to point at it. An early return
// keeps what was made so far, so there can be a menu without a toolbar.
void create_menu_form() {
    PluginState& state = plugin_state();
    state.popup_menu = host_call(ops::menu_create)();
    if (!state.popup_menu)
        return;
    state.sign_item = make_menu_item("SignADocument", resources::str_menu_sign, command_sign, true);
    state.send_item =
        make_menu_item("SendDocumentForSignature", resources::str_menu_send, command_send, true);
    state.envelopes_item = make_menu_item("DocuSignEnvelopes", resources::str_envelopes_command,
                                          command_envelopes, true);
    state.sign_in_item =
        make_menu_item("SignInToDocusign", resources::str_menu_login, command_login, true);
    // The positions give the order Login, Sign, Send, Envelopes. Position 0 is also where the
    // Logout item goes later, so the other three keep their places through a swap.
    if (state.sign_in_item)
        host_call(ops::menu_insert)(state.popup_menu, state.sign_in_item, 0);
    if (state.sign_item)
        host_call(ops::menu_insert)(state.popup_menu, state.sign_item, 1);
    if (state.send_item)
        host_call(ops::menu_insert)(state.popup_menu, state.send_item, 2);
    if (state.envelopes_item)
        host_call(ops::menu_insert)(state.popup_menu, state.envelopes_item, 3);

    state.toolbar =
        host_call(ops::toolbar_create)("docuSign", load_text(resources::str_docusign).c_str());
    if (!state.toolbar)
        return;
    host_call(ops::toolbar_caption)(state.toolbar,
                                    load_text(resources::str_toolbar_caption).c_str());
    state.toolbar_button = host_call(ops::toolbar_button_create)("docuSignButton", 0);
    if (!state.toolbar_button)
        return;
    QvImage* icon = render_pdf_icon();
    // The press callback takes the menu from this record. The kind given here does not decide what
    // a press runs; that comes from the record of the item chosen in the menu.
    host_call(ops::toolbar_button_set_record)(
        state.toolbar_button, make_command_record(command_sign, false, state.popup_menu));
    host_call(ops::toolbar_button_title)(state.toolbar_button,
                                         load_text(resources::str_docusign_button).c_str());
    host_call(ops::toolbar_button_tooltip)(state.toolbar_button,
                                           load_text(resources::str_button_tooltip).c_str());
    if (icon)
        host_call(ops::toolbar_button_icon)(state.toolbar_button, icon, 0);
    host_call(ops::toolbar_add)(state.toolbar, state.toolbar_button);
    host_call(ops::toolbar_show)(state.toolbar);
    host_call(ops::toolbar_button_press)(state.toolbar_button, &toolbar_press_callback);
    host_call(ops::toolbar_button_enable)(state.toolbar_button, &enable_callback);
    release_image(icon);
}

// Switches the one ribbon item between Login and Logout by changing the kind in the record it
// already has. The item's name stays the same in both states, so the lookup still finds it after a
// login. Kind 4, command_logout, gives the logout title and other kinds the login title.
void set_ribbon_login_kind(std::int32_t kind) {
    QvRibbonElement* item = find_ribbon_item(kRibbonLoginName);
    if (!item)
        return;
    if (auto* record = static_cast<CommandRecord*>(host_call(ops::ribbon_element_record)(item))) {
        record->kind = kind;
        // form_style compares this byte with 1, so a command run from this item changes the ribbon
        // form and not the menu.
        record->ribbon = 1;
    }
    int title = kind == command_logout ? resources::str_logout_of_docusign
                                       : resources::str_login_to_docusign;
    host_call(ops::ribbon_element_title)(item, load_text(title).c_str());
    host_call(ops::ribbon_element_execute)(item, &ribbon_execute_callback);
}

// The host's file-read object reads a PNG resource from memory through these.
struct PngClient {
    // Must stay in place as long as the file-read object can ask for data; png_release deletes it
    // together with the client.
    std::vector<unsigned char> bytes;
};

// Returns 1 after copying, or 0 when it refuses. The last test subtracts because offset + count
// could wrap around in 32 bits. With 100 bytes and offset 90, a count of 10 is served and 11 is
// refused; offset 100 with count 0 still succeeds.
int png_read(void* client, void* destination, uint32_t offset, uint32_t count) {
    auto* png = static_cast<PngClient*>(client);
    // A read beyond the bytes is refused rather than copied from past the buffer.
    if (!png || !destination || offset > png->bytes.size() || count > png->bytes.size() - offset)
        return 0;
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count)
        std::memcpy(destination, png->bytes.data() + offset, count);
    return 1;
}

uint32_t png_size(void* client) {
    auto* png = static_cast<PngClient*>(client);
    return png ? static_cast<uint32_t>(png->bytes.size()) : 0;
}

// Runs through the host's record when the file-read object is released, or directly from
// load_png_bitmap when that object was never made. Only one of the two may happen for a client.
void png_release(void* client) {
    delete static_cast<PngClient*>(client);
}

} // namespace

// Makes one form or the other, not both, and none at all when the host reports that plug-ins get
// no interface.
void create_elements() {
    if (host_call(ops::app_no_plugin_ui)() != 0)
        return;
    if (host_call(ops::app_has_ribbon)() != 0)
        create_ribbon_form();
    else
        create_menu_form();
}

// Takes down the menu form: button record, toolbar, items, then the menu that held them. Ribbon
// pointers are merely forgotten, since the host owns those elements. All pointers are null
// afterwards, so a second call finds nothing to free.
void release_elements() {
    PluginState& state = plugin_state();
    if (state.toolbar_button) {
        // The record is fetched from the button, so this has to come before the toolbar is
        // released.
        release_command_record(host_call(ops::toolbar_button_record)(state.toolbar_button));
        host_call(ops::toolbar_button_set_record)(state.toolbar_button, nullptr);
    }
    if (state.toolbar)
        host_call(ops::toolbar_release)(state.toolbar);
    // The items leave the menu with it; they are released one by one first.
    drop_menu_item(state.sign_item, false);
    drop_menu_item(state.send_item, false);
    drop_menu_item(state.envelopes_item, false);
    drop_menu_item(state.sign_in_item, false);
    drop_menu_item(state.sign_out_item, false);
    if (state.popup_menu)
        host_call(ops::menu_destroy)(state.popup_menu);
    state.popup_menu = nullptr;
    state.toolbar = nullptr;
    state.toolbar_button = nullptr;
    state.ribbon_element = nullptr;
    state.ribbon_button = nullptr;
    state.login_button = state.sign_doc_button = state.send_doc_button = nullptr;
    state.envelopes_button = nullptr;
}

// An existing Logout item means the swap is already done, so a second login adds no second item.
// Without a popup menu there is nothing to swap.
void show_logout_form(FormStyle style) {
    if (style == FormStyle::ribbon) {
        set_ribbon_login_kind(command_logout);
        return;
    }
    PluginState& state = plugin_state();
    if (!state.popup_menu || state.sign_out_item)
        return;
    // This can free the record of the very command that is running, when Login was chosen from the
    // menu. It works because run_command takes the style out of the record beforehand and does not
    // touch the record again; keep it that way.
    drop_menu_item(state.sign_in_item, true);
    // Reached through the drop-down (press callback), so no execute callback.
    state.sign_out_item =
        make_menu_item("SignOutOfDocusign", resources::str_menu_logout, command_logout, false);
    if (state.sign_out_item)
        host_call(ops::menu_insert)(state.popup_menu, state.sign_out_item, 0);
}

// The reverse of show_logout_form, with the same rule about the running command's record, here
// that of Logout. The new Login item gets an execute callback, which the Logout item does not
// have.
void show_login_form(FormStyle style) {
    if (style == FormStyle::ribbon) {
        set_ribbon_login_kind(command_login);
        return;
    }
    PluginState& state = plugin_state();
    if (!state.popup_menu || state.sign_in_item)
        return;
    drop_menu_item(state.sign_out_item, true);
    state.sign_in_item =
        make_menu_item("SignInToDocusign", resources::str_menu_login, command_login, true);
    if (state.sign_in_item)
        host_call(ops::menu_insert)(state.popup_menu, state.sign_in_item, 0);
}

// Tells the loader the host's language before any title is loaded again. Only texts change here;
// records, callbacks and the enable state stay as they are.
void on_language_changed() {
    host_call(ops::loader_set_language)(host_link().loader, host_call(ops::app_language)());
    PluginState& state = plugin_state();
    if (state.ribbon_element) {
        // The stored pointer serves only as a flag; the texts go to the element found now.
        if (QvRibbonElement* element = find_ribbon_element()) {
            set_ribbon_button_texts(element);
            if (QvRibbonElement* login =
                    host_call(ops::ribbon_element_find_item)(element, kRibbonLoginName)) {
                auto* record =
                    static_cast<CommandRecord*>(host_call(ops::ribbon_element_record)(login));
                // The title follows the kind in the record and not the logged-in flag, so it names
                // the command the item will run. An item without a record gets the login title.
                int title = record && record->kind == command_logout
                                ? resources::str_logout_of_docusign
                                : resources::str_login_to_docusign;
                host_call(ops::ribbon_element_title)(login, load_text(title).c_str());
            }
            if (QvRibbonElement* sign =
                    host_call(ops::ribbon_element_find_item)(element, kRibbonSignName))
                host_call(ops::ribbon_element_title)(
                    sign, load_text(resources::str_sign_with_docusign).c_str());
            if (QvRibbonElement* send =
                    host_call(ops::ribbon_element_find_item)(element, kRibbonSendName))
                host_call(ops::ribbon_element_title)(
                    send, load_text(resources::str_send_via_docusign).c_str());
            if (QvRibbonElement* envelopes =
                    host_call(ops::ribbon_element_find_item)(element, kRibbonEnvelopesName))
                host_call(ops::ribbon_element_title)(
                    envelopes, load_text(resources::str_envelopes_command).c_str());
        }
        // The two forms exclude each other, so there is no menu or toolbar left to update.
        return;
    }
    if (state.toolbar_button) {
        host_call(ops::toolbar_button_title)(state.toolbar_button,
                                             load_text(resources::str_docusign_button).c_str());
        host_call(ops::toolbar_button_tooltip)(state.toolbar_button,
                                               load_text(resources::str_button_tooltip).c_str());
    }
    // Login and Logout items replace each other, so at least one entry is null, and the loop skips
    // it.
    const std::pair<QvMenuItem*, int> items[] = {
        {state.sign_item, resources::str_menu_sign},
        {state.send_item, resources::str_menu_send},
        {state.envelopes_item, resources::str_envelopes_command},
        {state.sign_in_item, resources::str_menu_login},
        {state.sign_out_item, resources::str_menu_logout},
    };
    for (const auto& [item, title] : items)
        if (item)
            host_call(ops::menu_item_title)(item, load_text(title).c_str());
}

// Derives the enable state from the end of the document's path, then sets the callback on the
// button again. With a null document, or without both host strings, the former state stays and the
// callback is still set.
void update_enable_state(QvDocument* document) {
    PluginState& state = plugin_state();
    if (document) {
        HostWideString path;
        HostWideString tail;
        if (path && tail) {
            host_call(ops::document_path)(document, path.get());
            host_call(ops::wide_string_right)(path.get(), 3, tail.get());
            // For a path ending in report.pdf the tail is pdf and the state becomes 1; a tail of
            // fcd makes it 0. enable_callback returns this value to the host.
            state.enable_state =
                host_call(ops::wide_string_compare)(tail.get(), u"fcd") == 0 ? 0 : 1;
        }
    }
    if (state.ribbon_element) {
        if (QvRibbonElement* element = find_ribbon_element())
            host_call(ops::ribbon_element_enable)(element, &enable_callback);
    } else if (state.toolbar_button) {
        host_call(ops::toolbar_button_enable)(state.toolbar_button, &enable_callback);
    }
}

// Shows the menu at x, y and runs the chosen item's command. It admits the kinds is_known_command
// lists, so Logout, kind 4, works from here although its item has no execute callback.
int toolbar_press_callback(void* record, int x, int y) {
    platform::guarded("the toolbar command", [&] {
        auto* button_record = static_cast<CommandRecord*>(record);
        if (!button_record || !button_record->popup_menu)
            return;
        // The DocuSign menu is the way to a session: a browser starts once the
        // menu is drawn, so the session's first page does not wait for one.
        platform::keep_spare_browser(true);
        QvMenuItem* chosen = host_call(ops::menu_popup)(button_record->popup_menu, x, y);
        if (!chosen)
            return;
        auto* item_record = static_cast<CommandRecord*>(host_call(ops::menu_item_record)(chosen));
        // The command may destroy the chosen item and its record, as a login does with the Login
        // item, so neither may be used after this call.
        if (item_record && is_known_command(item_record->kind))
            run_command(item_record);
    });
    // The returns above leave only the lambda, so the host gets 1 even when the menu was closed
    // without a choice.
    return 1;
}

// Accepts kinds 0 to 2, which are Sign, Send and Login. Other kinds are ignored here and reach
// run_command through the toolbar press.
int menu_execute_callback(void* record) {
    platform::guarded("the menu command", [&] {
        auto* item_record = static_cast<CommandRecord*>(record);
        if (item_record && item_record->kind >= command_sign && item_record->kind <= command_login)
            run_command(item_record);
    });
    return 1;
}

// Does not test the kind: the switch in run_command does nothing for one it does not list.
int ribbon_execute_callback(void* record) {
    platform::guarded("the ribbon command", [&] {
        if (record)
            run_command(static_cast<CommandRecord*>(record));
    });
    return 1;
}

// Ignores its argument because one flag serves whichever element the host asks about.
int enable_callback(void*) {
    return plugin_state().enable_state;
}

// Null when the resource is missing, the host makes no file-read object or the decoding yields no
// image. The caller releases the image.
QvImage* load_png_bitmap(int id) {
    auto bytes = resources::png_resource(id);
    if (!bytes)
        return nullptr;
    auto* client = new PngClient{std::move(*bytes)};
    const QvFileReadRecord record{20, client, &png_read, &png_size, &png_release};
    QvFileRead* file = host_call(ops::file_read_create)(&record);
    if (!file) {
        png_release(client);
        return nullptr;
    }
    // The file is released only after this call, because the release deletes the bytes the decoder
    // reads.
    QvImage* image = host_call(ops::image_from_png)(file);
    host_call(ops::file_read_release)(file); // releases the client through the record
    return image;
}

// Draws the first page of a PDF resource into a 24 by 24 bitmap. Each handle is opened only if the
// one before it was, so a failure falls through to the releases and leaves a plain white square.
// Null comes back only when the resource or the bitmap cannot be had.
QvImage* render_pdf_icon() {
    auto bytes = resources::pdf_resource(16002);
    if (!bytes)
        return nullptr;
    QvImage* bitmap = host_call(ops::image_create)();
    if (!bitmap)
        return nullptr;
    host_call(ops::image_size)(bitmap, 24, 24, 0x220);
    // A PDF page paints only its own content, so the background has to be filled before rendering.
    host_call(ops::image_fill_rgb)(bitmap, 0xFFFFFFu);
    // The stream is given a pointer into bytes, which must stay alive until the stream is released
    // below.
    QvPdfStream* stream =
        host_call(ops::pdf_stream_create)(bytes->data(), static_cast<uint32_t>(bytes->size()));
    QvPdfDocument* pdf = stream ? host_call(ops::pdf_document_open)(stream) : nullptr;
    QvPdfPage* page = pdf ? host_call(ops::pdf_page_open)(pdf, 0) : nullptr;
    QvRenderDevice* device = page ? host_call(ops::render_device_create)(bitmap) : nullptr;
    if (device) {
        host_call(ops::render_device_render)(device, page, 0, 0, 24, 24, 0);
        host_call(ops::render_device_release)(device);
    }
    // Released in the reverse order of opening, so that nothing goes while a later handle still
    // depends on it.
    if (page)
        host_call(ops::pdf_page_release)(page);
    if (pdf)
        host_call(ops::pdf_document_release)(pdf);
    if (stream)
        host_call(ops::pdf_stream_release)(stream);
    return bitmap;
}

} // namespace host

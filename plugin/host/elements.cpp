#include "host/elements.h"

#include "host/command_record.h"
#include "host/commands.h"
#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "platform/boundary.h"
#include "host/plugin_state.h"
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

constexpr const char* kCategoryName = "Ribbon_Category_Protect";
constexpr const char* kPanelName = "Protect_Panel_Signature";
constexpr const char* kRibbonButtonName = "DocuSign";
constexpr const char* kRibbonLoginName = "Login";
constexpr const char* kRibbonSignName = "SignDoc";
constexpr const char* kRibbonSendName = "SendDoc";

// The host's panel that carries our drop-down, looked up afresh each time: the
// host owns the ribbon and may have rebuilt it.
QvRibbonPanel* find_panel() {
    QvRibbonBar* bar = host_call<Qv20_81_Fn>(20, 81)();
    if (!bar)
        return nullptr;
    QvRibbonCategory* category = host_call<Qv151_6_Fn>(151, 6)(bar, kCategoryName);
    if (!category)
        return nullptr;
    return host_call<Qv152_11_Fn>(152, 11)(category, kPanelName);
}

QvRibbonElement* find_ribbon_element() {
    QvRibbonPanel* panel = find_panel();
    return panel ? host_call<Qv153_9_Fn>(153, 9)(panel, kRibbonButtonName) : nullptr;
}

QvRibbonElement* find_ribbon_item(const char* name) {
    QvRibbonElement* element = find_ribbon_element();
    return element ? host_call<Qv154_32_Fn>(154, 32)(element, name) : nullptr;
}

void release_image(QvImage* image) {
    if (image)
        host_call<Qv2_2_Fn>(2, 2)(image);
}

void set_ribbon_button_texts(QvRibbonElement* element) {
    host_call<Qv154_17_Fn>(154, 17)(element, load_text(resources::str_docusign).c_str());
    host_call<Qv154_13_Fn>(154, 13)(element, load_text(resources::str_docusign).c_str());
    host_call<Qv154_15_Fn>(154, 15)(element,
                                    load_text(resources::str_sign_pdfs_with_docusign).c_str());
    // The host keeps the last tooltip title it is given.
    host_call<Qv154_13_Fn>(154, 13)(element, load_text(resources::str_docusign_button).c_str());
}

QvRibbonElement* append_ribbon_item(QvRibbonButton* button, const char* name, int title_id,
                                    std::int32_t kind, QvRibbonButton*& stored_button) {
    QvRibbonElement* item =
        host_call<Qv154_0_Fn>(154, 0)(button, 0, name, load_text(title_id).c_str(), -1, 1, 0, 0);
    if (!item)
        return nullptr;
    stored_button = host_call<Qv155_0_Fn>(155, 0)(item);
    host_call<Qv154_7_Fn>(154, 7)(item, make_command_record(kind, true), &release_command_record);
    host_call<Qv154_1_Fn>(154, 1)(item, &ribbon_execute_callback);
    return item;
}

void create_ribbon_form() {
    PluginState& state = plugin_state();
    QvRibbonPanel* panel = find_panel();
    if (!panel)
        return; // a host without this panel simply gets no ribbon elements
    QvImage* small_image = load_png_bitmap(6016);
    QvImage* large_image = load_png_bitmap(6018);
    QvRibbonElement* element = host_call<Qv153_0_Fn>(153, 0)(
        panel, 0, kRibbonButtonName, load_text(resources::str_docusign).c_str(), 1);
    if (element) {
        state.ribbon_element = element;
        state.ribbon_button = host_call<Qv155_0_Fn>(155, 0)(element);
        host_call<Qv154_19_Fn>(154, 19)(state.ribbon_button, large_image, small_image);
        set_ribbon_button_texts(element);
        append_ribbon_item(state.ribbon_button, kRibbonLoginName, resources::str_login_to_docusign,
                           command_login, state.login_button);
        append_ribbon_item(state.ribbon_button, kRibbonSignName, resources::str_sign_with_docusign,
                           command_sign, state.sign_doc_button);
        append_ribbon_item(state.ribbon_button, kRibbonSendName, resources::str_send_via_docusign,
                           command_send, state.send_doc_button);
        host_call<Qv154_2_Fn>(154, 2)(element, &enable_callback);
    }
    release_image(small_image);
    release_image(large_image);
}

QvMenuItem* make_menu_item(const char* name, int title_id, std::int32_t kind, bool executable) {
    QvMenuItem* item = host_call<Qv29_0_Fn>(29, 0)(name, load_text(title_id).c_str(), 0, 0, 0);
    if (!item)
        return nullptr;
    host_call<Qv29_20_Fn>(29, 20)(item, make_command_record(kind, false));
    if (executable)
        host_call<Qv29_13_Fn>(29, 13)(item, &menu_execute_callback);
    return item;
}

// Releases a menu item's record, takes the item out of the menu and destroys it.
void drop_menu_item(QvMenuItem*& item, bool remove_from_menu) {
    if (!item)
        return;
    release_command_record(host_call<Qv29_19_Fn>(29, 19)(item));
    host_call<Qv29_20_Fn>(29, 20)(item, nullptr);
    if (remove_from_menu && plugin_state().popup_menu)
        host_call<Qv28_7_Fn>(28, 7)(plugin_state().popup_menu, item);
    host_call<Qv29_1_Fn>(29, 1)(item);
    item = nullptr;
}

void create_menu_form() {
    PluginState& state = plugin_state();
    state.popup_menu = host_call<Qv28_0_Fn>(28, 0)();
    if (!state.popup_menu)
        return;
    state.sign_item = make_menu_item("SignADocument", resources::str_menu_sign, command_sign, true);
    state.send_item =
        make_menu_item("SendDocumentForSignature", resources::str_menu_send, command_send, true);
    state.sign_in_item =
        make_menu_item("SignInToDocusign", resources::str_menu_login, command_login, true);
    if (state.sign_in_item)
        host_call<Qv28_6_Fn>(28, 6)(state.popup_menu, state.sign_in_item, 0);
    if (state.sign_item)
        host_call<Qv28_6_Fn>(28, 6)(state.popup_menu, state.sign_item, 1);
    if (state.send_item)
        host_call<Qv28_6_Fn>(28, 6)(state.popup_menu, state.send_item, 2);

    state.toolbar =
        host_call<Qv24_0_Fn>(24, 0)("docuSign", load_text(resources::str_docusign).c_str());
    if (!state.toolbar)
        return;
    host_call<Qv24_18_Fn>(24, 18)(state.toolbar, load_text(resources::str_toolbar_caption).c_str());
    state.toolbar_button = host_call<Qv23_0_Fn>(23, 0)("docuSignButton", 0);
    if (!state.toolbar_button)
        return;
    QvImage* icon = render_pdf_icon();
    host_call<Qv23_13_Fn>(23, 13)(state.toolbar_button,
                                  make_command_record(command_sign, false, state.popup_menu));
    host_call<Qv23_4_Fn>(23, 4)(state.toolbar_button,
                                load_text(resources::str_docusign_button).c_str());
    host_call<Qv23_5_Fn>(23, 5)(state.toolbar_button,
                                load_text(resources::str_button_tooltip).c_str());
    if (icon)
        host_call<Qv23_6_Fn>(23, 6)(state.toolbar_button, icon, 0);
    host_call<Qv24_9_Fn>(24, 9)(state.toolbar, state.toolbar_button);
    host_call<Qv24_19_Fn>(24, 19)(state.toolbar);
    host_call<Qv23_12_Fn>(23, 12)(state.toolbar_button, &toolbar_press_callback);
    host_call<Qv23_10_Fn>(23, 10)(state.toolbar_button, &enable_callback);
    release_image(icon);
}

void set_ribbon_login_kind(std::int32_t kind) {
    QvRibbonElement* item = find_ribbon_item(kRibbonLoginName);
    if (!item)
        return;
    if (auto* record = static_cast<CommandRecord*>(host_call<Qv154_8_Fn>(154, 8)(item))) {
        record->kind = kind;
        record->ribbon = 1;
    }
    int title = kind == command_logout ? resources::str_logout_of_docusign
                                       : resources::str_login_to_docusign;
    host_call<Qv154_17_Fn>(154, 17)(item, load_text(title).c_str());
    host_call<Qv154_1_Fn>(154, 1)(item, &ribbon_execute_callback);
}

// The host's file-read object reads a PNG resource from memory through these.
struct PngClient {
    std::vector<unsigned char> bytes;
};

int png_read(void* client, void* destination, uint32_t offset, uint32_t count) {
    auto* png = static_cast<PngClient*>(client);
    // A read beyond the bytes is refused rather than copied from past the buffer.
    if (!png || !destination || offset > png->bytes.size() || count > png->bytes.size() - offset)
        return 0;
    if (count)
        std::memcpy(destination, png->bytes.data() + offset, count);
    return 1;
}

uint32_t png_size(void* client) {
    auto* png = static_cast<PngClient*>(client);
    return png ? static_cast<uint32_t>(png->bytes.size()) : 0;
}

void png_release(void* client) {
    delete static_cast<PngClient*>(client);
}

} // namespace

void create_elements() {
    if (host_call<Qv20_59_Fn>(20, 59)() != 0)
        return;
    if (host_call<Qv20_61_Fn>(20, 61)() != 0)
        create_ribbon_form();
    else
        create_menu_form();
}

void release_elements() {
    PluginState& state = plugin_state();
    if (state.toolbar_button) {
        release_command_record(host_call<Qv23_14_Fn>(23, 14)(state.toolbar_button));
        host_call<Qv23_13_Fn>(23, 13)(state.toolbar_button, nullptr);
    }
    if (state.toolbar)
        host_call<Qv24_2_Fn>(24, 2)(state.toolbar);
    // The items leave the menu with it; they are released one by one first.
    drop_menu_item(state.sign_item, false);
    drop_menu_item(state.send_item, false);
    drop_menu_item(state.sign_in_item, false);
    drop_menu_item(state.sign_out_item, false);
    if (state.popup_menu)
        host_call<Qv28_1_Fn>(28, 1)(state.popup_menu);
    state.popup_menu = nullptr;
    state.toolbar = nullptr;
    state.toolbar_button = nullptr;
    state.ribbon_element = nullptr;
    state.ribbon_button = nullptr;
    state.login_button = state.sign_doc_button = state.send_doc_button = nullptr;
}

void show_logout_form(bool ribbon) {
    if (ribbon) {
        set_ribbon_login_kind(command_logout);
        return;
    }
    PluginState& state = plugin_state();
    if (!state.popup_menu || state.sign_out_item)
        return;
    drop_menu_item(state.sign_in_item, true);
    // Reached through the drop-down (press callback), so no execute callback.
    state.sign_out_item =
        make_menu_item("SignOutOfDocusign", resources::str_menu_logout, command_logout, false);
    if (state.sign_out_item)
        host_call<Qv28_6_Fn>(28, 6)(state.popup_menu, state.sign_out_item, 0);
}

void show_login_form(bool ribbon) {
    if (ribbon) {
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
        host_call<Qv28_6_Fn>(28, 6)(state.popup_menu, state.sign_in_item, 0);
}

void on_language_changed() {
    host_call<Qv21_2_Fn>(21, 2)(host_link().loader, host_call<Qv21_3_Fn>(21, 3)());
    PluginState& state = plugin_state();
    if (state.ribbon_element) {
        if (QvRibbonElement* element = find_ribbon_element()) {
            set_ribbon_button_texts(element);
            if (QvRibbonElement* login =
                    host_call<Qv154_32_Fn>(154, 32)(element, kRibbonLoginName)) {
                auto* record = static_cast<CommandRecord*>(host_call<Qv154_8_Fn>(154, 8)(login));
                int title = record && record->kind == command_logout
                                ? resources::str_logout_of_docusign
                                : resources::str_login_to_docusign;
                host_call<Qv154_17_Fn>(154, 17)(login, load_text(title).c_str());
            }
            if (QvRibbonElement* sign = host_call<Qv154_32_Fn>(154, 32)(element, kRibbonSignName))
                host_call<Qv154_17_Fn>(154, 17)(
                    sign, load_text(resources::str_sign_with_docusign).c_str());
            if (QvRibbonElement* send = host_call<Qv154_32_Fn>(154, 32)(element, kRibbonSendName))
                host_call<Qv154_17_Fn>(154, 17)(
                    send, load_text(resources::str_send_via_docusign).c_str());
        }
        return;
    }
    if (state.toolbar_button) {
        host_call<Qv23_4_Fn>(23, 4)(state.toolbar_button,
                                    load_text(resources::str_docusign_button).c_str());
        host_call<Qv23_5_Fn>(23, 5)(state.toolbar_button,
                                    load_text(resources::str_button_tooltip).c_str());
    }
    const std::pair<QvMenuItem*, int> items[] = {
        {state.sign_item, resources::str_menu_sign},
        {state.send_item, resources::str_menu_send},
        {state.sign_in_item, resources::str_menu_login},
        {state.sign_out_item, resources::str_menu_logout},
    };
    for (const auto& [item, title] : items)
        if (item)
            host_call<Qv29_8_Fn>(29, 8)(item, load_text(title).c_str());
}

void update_enable_state(QvDocument* document) {
    PluginState& state = plugin_state();
    if (document) {
        HostWideString path;
        HostWideString tail;
        if (path && tail) {
            host_call<Qv26_27_Fn>(26, 27)(document, path.get());
            host_call<Qv18_24_Fn>(18, 24)(path.get(), 3, tail.get());
            state.enable_state = host_call<Qv18_6_Fn>(18, 6)(tail.get(), u"fcd") == 0 ? 0 : 1;
        }
    }
    if (state.ribbon_element) {
        if (QvRibbonElement* element = find_ribbon_element())
            host_call<Qv154_2_Fn>(154, 2)(element, &enable_callback);
    } else if (state.toolbar_button) {
        host_call<Qv23_10_Fn>(23, 10)(state.toolbar_button, &enable_callback);
    }
}

int toolbar_press_callback(void* record, int x, int y) {
    platform::guarded("the toolbar command", [&] {
        auto* button_record = static_cast<CommandRecord*>(record);
        if (!button_record || !button_record->popup_menu)
            return;
        QvMenuItem* chosen = host_call<Qv28_11_Fn>(28, 11)(button_record->popup_menu, x, y);
        if (!chosen)
            return;
        auto* item_record = static_cast<CommandRecord*>(host_call<Qv29_19_Fn>(29, 19)(chosen));
        if (item_record && is_known_command(item_record->kind))
            run_command(item_record);
    });
    return 1;
}

int menu_execute_callback(void* record) {
    platform::guarded("the menu command", [&] {
        auto* item_record = static_cast<CommandRecord*>(record);
        if (item_record && item_record->kind >= command_sign && item_record->kind <= command_login)
            run_command(item_record);
    });
    return 1;
}

int ribbon_execute_callback(void* record) {
    platform::guarded("the ribbon command", [&] {
        if (record)
            run_command(static_cast<CommandRecord*>(record));
    });
    return 1;
}

int enable_callback(void*) {
    return plugin_state().enable_state;
}

QvImage* load_png_bitmap(int id) {
    auto bytes = resources::png_resource(id);
    if (!bytes)
        return nullptr;
    auto* client = new PngClient{std::move(*bytes)};
    const QvFileReadRecord record{20, client, &png_read, &png_size, &png_release};
    QvFileRead* file = host_call<Qv14_0_Fn>(14, 0)(&record);
    if (!file) {
        png_release(client);
        return nullptr;
    }
    QvImage* image = host_call<Qv2_42_Fn>(2, 42)(file);
    host_call<Qv14_1_Fn>(14, 1)(file); // releases the client through the record
    return image;
}

QvImage* render_pdf_icon() {
    auto bytes = resources::pdf_resource(16002);
    if (!bytes)
        return nullptr;
    QvImage* bitmap = host_call<Qv2_0_Fn>(2, 0)();
    if (!bitmap)
        return nullptr;
    host_call<Qv2_1_Fn>(2, 1)(bitmap, 24, 24, 0x220);
    host_call<Qv2_13_Fn>(2, 13)(bitmap, 0xFFFFFFu);
    QvPdfStream* stream =
        host_call<Qv34_0_Fn>(34, 0)(bytes->data(), static_cast<uint32_t>(bytes->size()));
    QvPdfDocument* pdf = stream ? host_call<Qv73_0_Fn>(73, 0)(stream) : nullptr;
    QvPdfPage* page = pdf ? host_call<Qv93_0_Fn>(93, 0)(pdf, 0) : nullptr;
    QvRenderDevice* device = page ? host_call<Qv96_0_Fn>(96, 0)(bitmap) : nullptr;
    if (device) {
        host_call<Qv96_2_Fn>(96, 2)(device, page, 0, 0, 24, 24, 0);
        host_call<Qv96_1_Fn>(96, 1)(device);
    }
    if (page)
        host_call<Qv93_1_Fn>(93, 1)(page);
    if (pdf)
        host_call<Qv73_1_Fn>(73, 1)(pdf);
    if (stream)
        host_call<Qv34_1_Fn>(34, 1)(stream);
    return bitmap;
}

} // namespace host

// The host's operations, each named once: where the host's table has it
// (category, selector) and the type it has there. The plug-in calls them by
// name (`host_call(ops::wide_string_create_from)(text, length)`), and the host
// stand-in fills its table from the same names, so both sides agree on every
// number and every signature at compile time.
#pragma once

#include "hostapi/host_api.h"

namespace hostapi {

/// One host operation.
template <int Category, int Selector, typename Signature> struct HostOperation {
    static constexpr int category = Category;
    static constexpr int selector = Selector;
    using Fn = Signature; ///< the operation's function pointer type
};

namespace ops {

// Images (2).
inline constexpr HostOperation<QV_CAT_IMAGE, 0, Qv2_0_Fn> image_create{};
inline constexpr HostOperation<QV_CAT_IMAGE, 1, Qv2_1_Fn> image_size{};
inline constexpr HostOperation<QV_CAT_IMAGE, 2, Qv2_2_Fn> image_release{};
inline constexpr HostOperation<QV_CAT_IMAGE, 13, Qv2_13_Fn> image_fill_rgb{};
inline constexpr HostOperation<QV_CAT_IMAGE, 42, Qv2_42_Fn> image_from_png{};

// File-read objects (14).
inline constexpr HostOperation<QV_CAT_FILE_READ, 0, Qv14_0_Fn> file_read_create{};
inline constexpr HostOperation<QV_CAT_FILE_READ, 1, Qv14_1_Fn> file_read_release{};

// Host byte strings (17).
inline constexpr HostOperation<QV_CAT_BYTE_STRING, 0, Qv17_0_Fn> byte_string_create{};
inline constexpr HostOperation<QV_CAT_BYTE_STRING, 5, Qv17_5_Fn> byte_string_from_wide{};
inline constexpr HostOperation<QV_CAT_BYTE_STRING, 6, Qv17_6_Fn> byte_string_destroy{};
inline constexpr HostOperation<QV_CAT_BYTE_STRING, 7, Qv17_7_Fn> byte_string_length{};
inline constexpr HostOperation<QV_CAT_BYTE_STRING, 45, Qv17_45_Fn> byte_string_buffer{};

// Host wide strings (18).
inline constexpr HostOperation<QV_CAT_WIDE_STRING, 0, Qv18_0_Fn> wide_string_create{};
inline constexpr HostOperation<QV_CAT_WIDE_STRING, 2, Qv18_2_Fn> wide_string_create_from{};
inline constexpr HostOperation<QV_CAT_WIDE_STRING, 3, Qv18_3_Fn> wide_string_destroy{};
inline constexpr HostOperation<QV_CAT_WIDE_STRING, 6, Qv18_6_Fn> wide_string_compare{};
inline constexpr HostOperation<QV_CAT_WIDE_STRING, 11, Qv18_11_Fn> wide_string_set{};
inline constexpr HostOperation<QV_CAT_WIDE_STRING, 24, Qv18_24_Fn> wide_string_right{};
inline constexpr HostOperation<QV_CAT_WIDE_STRING, 40, Qv18_40_Fn> wide_string_to_utf8{};
inline constexpr HostOperation<QV_CAT_WIDE_STRING, 42, Qv18_42_Fn> wide_string_buffer{};

// Application (20).
inline constexpr HostOperation<QV_CAT_APP, 2, Qv20_2_Fn> app_title{};
inline constexpr HostOperation<QV_CAT_APP, 21, Qv20_21_Fn> app_register_language{};
inline constexpr HostOperation<QV_CAT_APP, 24, Qv20_24_Fn> app_active_document{};
inline constexpr HostOperation<QV_CAT_APP, 26, Qv20_26_Fn> app_register_document_events{};
inline constexpr HostOperation<QV_CAT_APP, 57, Qv20_57_Fn> app_open_tab{};
inline constexpr HostOperation<QV_CAT_APP, 59, Qv20_59_Fn> app_no_plugin_ui{};
inline constexpr HostOperation<QV_CAT_APP, 61, Qv20_61_Fn> app_has_ribbon{};
inline constexpr HostOperation<QV_CAT_APP, 69, Qv20_69_Fn> app_register_pre_translate{};
inline constexpr HostOperation<QV_CAT_APP, 81, Qv20_81_Fn> app_ribbon_bar{};
inline constexpr HostOperation<QV_CAT_APP, 200, Qv20_200_Fn> app_toolkit{};
inline constexpr HostOperation<QV_CAT_APP, 201, Qv20_201_Fn> app_report_ui_event{};
inline constexpr HostOperation<QV_CAT_APP, 202, Qv20_202_Fn> app_register_bridge{};
inline constexpr HostOperation<QV_CAT_APP, 203, Qv20_203_Fn> app_run_event_loop_once{};
inline constexpr HostOperation<QV_CAT_APP, 204, Qv20_204_Fn> app_wake_ui_thread{};
inline constexpr HostOperation<QV_CAT_APP, 205, Qv20_205_Fn> app_open_document_tab{};

// Language loader (21).
inline constexpr HostOperation<QV_CAT_LANGUAGE, 0, Qv21_0_Fn> loader_create{};
inline constexpr HostOperation<QV_CAT_LANGUAGE, 1, Qv21_1_Fn> loader_release{};
inline constexpr HostOperation<QV_CAT_LANGUAGE, 2, Qv21_2_Fn> loader_set_language{};
inline constexpr HostOperation<QV_CAT_LANGUAGE, 3, Qv21_3_Fn> app_language{};
inline constexpr HostOperation<QV_CAT_LANGUAGE, 5, Qv21_5_Fn> loader_localise_dialog{};
inline constexpr HostOperation<QV_CAT_LANGUAGE, 6, Qv21_6_Fn> loader_string{};

// Toolbar buttons (23).
inline constexpr HostOperation<QV_CAT_TOOLBAR_BUTTON, 0, Qv23_0_Fn> toolbar_button_create{};
inline constexpr HostOperation<QV_CAT_TOOLBAR_BUTTON, 4, Qv23_4_Fn> toolbar_button_title{};
inline constexpr HostOperation<QV_CAT_TOOLBAR_BUTTON, 5, Qv23_5_Fn> toolbar_button_tooltip{};
inline constexpr HostOperation<QV_CAT_TOOLBAR_BUTTON, 6, Qv23_6_Fn> toolbar_button_icon{};
inline constexpr HostOperation<QV_CAT_TOOLBAR_BUTTON, 10, Qv23_10_Fn> toolbar_button_enable{};
inline constexpr HostOperation<QV_CAT_TOOLBAR_BUTTON, 12, Qv23_12_Fn> toolbar_button_press{};
inline constexpr HostOperation<QV_CAT_TOOLBAR_BUTTON, 13, Qv23_13_Fn> toolbar_button_set_record{};
inline constexpr HostOperation<QV_CAT_TOOLBAR_BUTTON, 14, Qv23_14_Fn> toolbar_button_record{};

// Toolbars (24).
inline constexpr HostOperation<QV_CAT_TOOLBAR, 0, Qv24_0_Fn> toolbar_create{};
inline constexpr HostOperation<QV_CAT_TOOLBAR, 2, Qv24_2_Fn> toolbar_release{};
inline constexpr HostOperation<QV_CAT_TOOLBAR, 9, Qv24_9_Fn> toolbar_add{};
inline constexpr HostOperation<QV_CAT_TOOLBAR, 18, Qv24_18_Fn> toolbar_caption{};
inline constexpr HostOperation<QV_CAT_TOOLBAR, 19, Qv24_19_Fn> toolbar_show{};

// Documents (26).
inline constexpr HostOperation<QV_CAT_DOCUMENT, 9, Qv26_9_Fn> document_modified{};
inline constexpr HostOperation<QV_CAT_DOCUMENT, 25, Qv26_25_Fn> document_path_read{};
inline constexpr HostOperation<QV_CAT_DOCUMENT, 27, Qv26_27_Fn> document_path{};
inline constexpr HostOperation<QV_CAT_DOCUMENT, 46, Qv26_46_Fn> document_kind{};

// Menus (28).
inline constexpr HostOperation<QV_CAT_MENU, 0, Qv28_0_Fn> menu_create{};
inline constexpr HostOperation<QV_CAT_MENU, 1, Qv28_1_Fn> menu_destroy{};
inline constexpr HostOperation<QV_CAT_MENU, 6, Qv28_6_Fn> menu_insert{};
inline constexpr HostOperation<QV_CAT_MENU, 7, Qv28_7_Fn> menu_remove{};
inline constexpr HostOperation<QV_CAT_MENU, 11, Qv28_11_Fn> menu_popup{};

// Menu items (29).
inline constexpr HostOperation<QV_CAT_MENU_ITEM, 0, Qv29_0_Fn> menu_item_create{};
inline constexpr HostOperation<QV_CAT_MENU_ITEM, 1, Qv29_1_Fn> menu_item_release{};
inline constexpr HostOperation<QV_CAT_MENU_ITEM, 8, Qv29_8_Fn> menu_item_title{};
inline constexpr HostOperation<QV_CAT_MENU_ITEM, 13, Qv29_13_Fn> menu_item_execute{};
inline constexpr HostOperation<QV_CAT_MENU_ITEM, 19, Qv29_19_Fn> menu_item_record{};
inline constexpr HostOperation<QV_CAT_MENU_ITEM, 20, Qv29_20_Fn> menu_item_set_record{};

// Message boxes (30).
inline constexpr HostOperation<QV_CAT_MESSAGE_BOX, 3, Qv30_3_Fn> message_box{};
inline constexpr HostOperation<QV_CAT_MESSAGE_BOX, 4, Qv30_4_Fn> hand_dialog{};

// PDF streams (34).
inline constexpr HostOperation<QV_CAT_PDF_STREAM, 0, Qv34_0_Fn> pdf_stream_create{};
inline constexpr HostOperation<QV_CAT_PDF_STREAM, 1, Qv34_1_Fn> pdf_stream_release{};

// PDF documents (73).
inline constexpr HostOperation<QV_CAT_PDF_DOCUMENT, 0, Qv73_0_Fn> pdf_document_open{};
inline constexpr HostOperation<QV_CAT_PDF_DOCUMENT, 1, Qv73_1_Fn> pdf_document_release{};

// PDF pages (93).
inline constexpr HostOperation<QV_CAT_PDF_PAGE, 0, Qv93_0_Fn> pdf_page_open{};
inline constexpr HostOperation<QV_CAT_PDF_PAGE, 1, Qv93_1_Fn> pdf_page_release{};

// Render devices (96).
inline constexpr HostOperation<QV_CAT_RENDER_DEVICE, 0, Qv96_0_Fn> render_device_create{};
inline constexpr HostOperation<QV_CAT_RENDER_DEVICE, 1, Qv96_1_Fn> render_device_release{};
inline constexpr HostOperation<QV_CAT_RENDER_DEVICE, 2, Qv96_2_Fn> render_device_render{};

// Block cipher (142).
inline constexpr HostOperation<QV_CAT_CIPHER, 8, Qv142_8_Fn> cipher_set_key{};
inline constexpr HostOperation<QV_CAT_CIPHER, 9, Qv142_9_Fn> cipher_set_iv{};
inline constexpr HostOperation<QV_CAT_CIPHER, 11, Qv142_11_Fn> cipher_encipher{};

// Tabs (146).
inline constexpr HostOperation<QV_CAT_TAB_MANAGER, 0, Qv146_0_Fn> tab_manager{};
inline constexpr HostOperation<QV_CAT_TAB_MANAGER, 2, Qv146_2_Fn> tab_last{};
inline constexpr HostOperation<QV_CAT_TAB_MANAGER, 4, Qv146_4_Fn> tab_close{};

// Ribbon bar (151).
inline constexpr HostOperation<QV_CAT_RIBBON_BAR, 6, Qv151_6_Fn> ribbon_bar_category{};

// Ribbon categories (152).
inline constexpr HostOperation<QV_CAT_RIBBON_CATEGORY, 11, Qv152_11_Fn> ribbon_category_panel{};

// Ribbon panels (153).
inline constexpr HostOperation<QV_CAT_RIBBON_PANEL, 0, Qv153_0_Fn> ribbon_panel_add{};
inline constexpr HostOperation<QV_CAT_RIBBON_PANEL, 9, Qv153_9_Fn> ribbon_panel_find{};

// Ribbon elements (154).
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 0, Qv154_0_Fn> ribbon_button_add_item{};
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 1, Qv154_1_Fn> ribbon_element_execute{};
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 2, Qv154_2_Fn> ribbon_element_enable{};
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 7, Qv154_7_Fn> ribbon_element_set_record{};
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 8, Qv154_8_Fn> ribbon_element_record{};
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 13, Qv154_13_Fn>
    ribbon_element_tooltip_title{};
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 15, Qv154_15_Fn>
    ribbon_element_tooltip_description{};
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 17, Qv154_17_Fn> ribbon_element_title{};
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 19, Qv154_19_Fn> ribbon_button_images{};
inline constexpr HostOperation<QV_CAT_RIBBON_ELEMENT, 32, Qv154_32_Fn> ribbon_element_find_item{};

// Ribbon buttons (155).
inline constexpr HostOperation<QV_CAT_RIBBON_BUTTON, 0, Qv155_0_Fn> ribbon_element_button{};

} // namespace ops
} // namespace hostapi

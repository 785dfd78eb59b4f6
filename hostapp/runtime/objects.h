// The host's objects behind the opaque handles of the plug-in interface. The
// runtime owns every one of them; the plug-in only holds pointers.
#pragma once

#include "hostapi/host_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct QvWideString {
    std::u16string text;
};

struct QvByteString {
    std::string text;
};

/// A bitmap of 0x00RRGGBB pixels, row by row, no padding.
struct QvImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

struct QvFileRead {
    QvFileReadRecord record{};
};

struct QvMenuItem {
    std::string name;
    std::u16string title;
    QvExecuteCallback execute = nullptr;
    void* record = nullptr;
};

struct QvMenu {
    std::vector<QvMenuItem*> items; ///< not owned: items are released on their own
};

struct QvToolbar;

struct QvToolbarButton {
    std::string name;
    int flags = 0;
    std::u16string title;
    std::u16string tooltip;
    QvImage icon; ///< a copy: the plug-in releases its image right after
    bool has_icon = false;
    QvEnableCallback enable = nullptr;
    QvPressCallback press = nullptr;
    void* record = nullptr;
    QvToolbar* toolbar = nullptr;
};

struct QvToolbar {
    std::string name;
    std::u16string title;
    std::u16string caption;
    std::vector<QvToolbarButton*> buttons; ///< owned by the runtime's button list
    bool shown = false;
};

struct QvRibbonElement;

/// The drop-down part of a ribbon element: its sub-items and images.
struct QvRibbonButton {
    QvRibbonElement* element = nullptr;
};

struct QvRibbonElement {
    std::string name;
    std::u16string title;
    std::u16string tooltip_title;
    std::u16string tooltip_description;
    int kind = 0;
    int flags = 0;
    bool from_plugin = false; ///< made by the plug-in (removed when it unloads)
    QvExecuteCallback execute = nullptr;
    QvEnableCallback enable = nullptr;
    void* record = nullptr;
    QvRecordRelease release = nullptr;
    QvImage large_image;
    QvImage small_image;
    QvRibbonElement* parent = nullptr;
    std::vector<std::unique_ptr<QvRibbonElement>> sub_items;
    std::unique_ptr<QvRibbonButton> button;
};

struct QvRibbonPanel {
    std::string name;
    std::u16string title;
    std::vector<std::unique_ptr<QvRibbonElement>> elements;
};

struct QvRibbonCategory {
    std::string name;
    std::u16string title;
    std::vector<std::unique_ptr<QvRibbonPanel>> panels;
};

struct QvRibbonBar {
    std::vector<std::unique_ptr<QvRibbonCategory>> categories;
};

struct QvTabManager {
    int unused = 0;
};

struct QvPdfStream {
    std::vector<unsigned char> bytes;
};

struct QvPdfDocument;
struct QvPdfPage;
struct QvRenderDevice {
    QvImage* target = nullptr;
};

// The host application's plug-in interface: the handshake records and the
// function table that every host service is reached through.
//
// This header is the contract between the host and any plug-in module. The host
// implements every operation below; the plug-in looks each one up through the
// host manager's getter at the moment it calls it (nothing is cached), casts it
// to the type named here and calls it. All types are plain C so that the module
// and the host may be built apart.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h> // char16_t, a keyword only in C++
#endif

// ---------------------------------------------------------------------------
// Opaque host objects.
typedef struct QvWideString QvWideString; // host wide string (UTF-16)
typedef struct QvByteString QvByteString; // host byte string
typedef struct QvDocument QvDocument;
typedef struct QvLoader QvLoader; // language resource loader of one module
typedef struct QvImage QvImage;   // host image / bitmap
typedef struct QvFileRead QvFileRead;
typedef struct QvMenu QvMenu;
typedef struct QvMenuItem QvMenuItem;
typedef struct QvToolbar QvToolbar;
typedef struct QvToolbarButton QvToolbarButton;
typedef struct QvRibbonBar QvRibbonBar;
typedef struct QvRibbonCategory QvRibbonCategory;
typedef struct QvRibbonPanel QvRibbonPanel;
typedef struct QvRibbonElement QvRibbonElement;
typedef struct QvRibbonButton QvRibbonButton;
typedef struct QvTabManager QvTabManager;
typedef struct QvPdfStream QvPdfStream;
typedef struct QvPdfDocument QvPdfDocument;
typedef struct QvPdfPage QvPdfPage;
typedef struct QvRenderDevice QvRenderDevice;

typedef int64_t QvTabId;

// A window the host hands to a plug-in (a tab, or the owner of a message box).
// It is the host's side of the window system: the plug-in's platform layer takes
// it over, puts its own content into it and learns when the host destroys it.
typedef struct QvHostWindow QvHostWindow;
struct QvHostWindow {
    uint32_t size; // sizeof(QvHostWindow)
    // The toolkit object to put content into: a GtkContainer* in the desktop host,
    // null in the headless host.
    void* native_container;
    // Current client size in pixels.
    void (*get_client_size)(QvHostWindow* self, int* width, int* height);
    // Installs the one listener told about size changes and the final destruction
    // of the window (after which `self` is invalid). Either callback may be null.
    void (*set_listener)(QvHostWindow* self, void (*on_resize)(void* ctx, int w, int h),
                         void (*on_destroy)(void* ctx), void* ctx);
};

// ---------------------------------------------------------------------------
// Handshake.
typedef struct QvHostManager QvHostManager;
typedef void* (*QvEntryGetter)(int category, int selector, void* plugin_id);
struct QvHostManager {
    uint32_t size;
    QvEntryGetter get_entry;
};

typedef struct QvRegistrationRecord QvRegistrationRecord;
typedef int (*QvPlainCallback)(void);
struct QvRegistrationRecord {
    uint32_t size;
    void (*register_name)(QvRegistrationRecord* self, const char* name);
    void (*register_first)(QvRegistrationRecord* self, QvPlainCallback cb);
    void (*register_second)(QvRegistrationRecord* self, QvPlainCallback cb);
    void (*register_init)(QvRegistrationRecord* self, QvPlainCallback cb);
    void (*register_unload)(QvRegistrationRecord* self, QvPlainCallback cb);
};
typedef int (*QvRegistrationCallback)(uint32_t version, QvRegistrationRecord* record);

typedef struct QvHandshakeRecord QvHandshakeRecord;
struct QvHandshakeRecord {
    uint32_t size;
    QvHostManager* (*get_manager)(void);
    void* (*get_plugin_id)(QvHandshakeRecord* self);
    void (*set_registration)(QvHandshakeRecord* self, QvRegistrationCallback cb);
    void (*set_sdk_version)(QvHandshakeRecord* self, uint32_t version);
};
typedef int (*QvHandshakeCallback)(uint32_t version, QvHandshakeRecord* record);

#define QV_PLUGIN_VERSION 0x10000u
#define QV_SDK_VERSION 0x02010004u

// Exported by the module: writes QV_PLUGIN_VERSION and the handshake callback; returns 1.
typedef int (*QvPlugInMainFn)(uint32_t* version, QvHandshakeCallback* handshake);

// ---------------------------------------------------------------------------
// Callback records the plug-in registers.
typedef void (*QvLanguageChanged)(void);
typedef struct {
    uint32_t size; // 72
    QvLanguageChanged on_language_changed;
    unsigned char reserved[72 - sizeof(uint32_t) - sizeof(void*)];
} QvLanguageRecord;

typedef void (*QvDocumentEvent)(QvDocument* doc);
typedef struct {
    uint32_t size;                         // 164
    QvDocumentEvent on_document_activated; // a document became the active one (or none)
    QvDocumentEvent on_document_opened;    // a document was opened
    unsigned char reserved[164 - sizeof(uint32_t) - 2 * sizeof(void*)];
} QvDocumentEventRecord;

// The host hands every UI-thread message to this callback before it dispatches it;
// `message` is the host's message record. Non-zero means handled.
typedef int (*QvPreTranslate)(void* message);
typedef struct {
    uint32_t size; // 12
    QvPreTranslate pre_translate;
} QvPreTranslateRecord;

// Record handed to the tab-opening operation.
typedef struct {
    uint32_t size; // 12
    uint32_t zero;
    int (*callback)(void);
} QvTabRecord;

// File-read object: the host reads an image's bytes through it.
typedef struct {
    uint32_t size; // 20
    void* client;
    int (*read)(void* client, void* destination, uint32_t offset, uint32_t count);
    uint32_t (*size_query)(void* client);
    void (*release)(void* client);
} QvFileReadRecord;

typedef int (*QvEnableCallback)(void* record);
typedef int (*QvPressCallback)(void* record, int x, int y);
typedef int (*QvExecuteCallback)(void* record);
typedef void (*QvRecordRelease)(void* record);

// ---------------------------------------------------------------------------
// Categories and selectors. Each operation's type is named Qv<Cat>_<Sel>_Fn in
// the comment beside it; the typedefs follow.
enum {
    QV_CAT_IMAGE = 2,
    QV_CAT_FILE_READ = 14,
    QV_CAT_BYTE_STRING = 17,
    QV_CAT_WIDE_STRING = 18,
    QV_CAT_APP = 20,
    QV_CAT_LANGUAGE = 21,
    QV_CAT_TOOLBAR_BUTTON = 23,
    QV_CAT_TOOLBAR = 24,
    QV_CAT_DOCUMENT = 26,
    QV_CAT_MENU = 28,
    QV_CAT_MENU_ITEM = 29,
    QV_CAT_MESSAGE_BOX = 30,
    QV_CAT_PDF_STREAM = 34,
    QV_CAT_PDF_DOCUMENT = 73,
    QV_CAT_PDF_PAGE = 93,
    QV_CAT_RENDER_DEVICE = 96,
    QV_CAT_CIPHER = 142,
    QV_CAT_TAB_MANAGER = 146,
    QV_CAT_RIBBON_BAR = 151,
    QV_CAT_RIBBON_CATEGORY = 152,
    QV_CAT_RIBBON_PANEL = 153,
    QV_CAT_RIBBON_ELEMENT = 154,
    QV_CAT_RIBBON_BUTTON = 155,
};

// Images (2).
typedef QvImage* (*Qv2_0_Fn)(void); // create an empty bitmap
typedef int (*Qv2_1_Fn)(QvImage* img, int width, int height,
                        int format);                   // size it; 0x220 = 32-bit RGB
typedef void (*Qv2_2_Fn)(QvImage* img);                // release
typedef void (*Qv2_13_Fn)(QvImage* img, uint32_t rgb); // fill with a colour
typedef QvImage* (*Qv2_42_Fn)(QvFileRead* source);     // decode a PNG from a file-read object

// File-read objects (14).
typedef QvFileRead* (*Qv14_0_Fn)(const QvFileReadRecord* record);
typedef void (*Qv14_1_Fn)(QvFileRead* object); // release (calls the record's release)

// Host byte string (17).
typedef QvByteString* (*Qv17_0_Fn)(void);
typedef void (*Qv17_5_Fn)(QvByteString* out,
                          const QvWideString* in); // host's wide-to-byte conversion
typedef void (*Qv17_6_Fn)(QvByteString* s);
typedef int (*Qv17_7_Fn)(const QvByteString* s);
typedef const char* (*Qv17_45_Fn)(const QvByteString* s);

// Host wide string (18).
typedef QvWideString* (*Qv18_0_Fn)(void);
typedef QvWideString* (*Qv18_2_Fn)(const char16_t* text, int length);
typedef void (*Qv18_3_Fn)(QvWideString* s);
typedef int (*Qv18_6_Fn)(const QvWideString* s, const char16_t* text); // 0 = equal
typedef void (*Qv18_11_Fn)(QvWideString* s, const char16_t* text);
typedef void (*Qv18_24_Fn)(const QvWideString* s, int n, QvWideString* out); // right-most n
typedef void (*Qv18_40_Fn)(const QvWideString* s, QvByteString* out);        // UTF-8
typedef const char16_t* (*Qv18_42_Fn)(const QvWideString* s);

// Application (20).
typedef void (*Qv20_2_Fn)(QvWideString* out_title);
typedef void (*Qv20_21_Fn)(const QvLanguageRecord* record);
typedef QvDocument* (*Qv20_24_Fn)(void); // active document or null
typedef void (*Qv20_26_Fn)(const QvDocumentEventRecord* record);
typedef QvHostWindow* (*Qv20_57_Fn)(const QvWideString* title, int activate,
                                    const QvTabRecord* record);
typedef int (*Qv20_59_Fn)(void); // non-zero: the host shows no plug-in UI
typedef int (*Qv20_61_Fn)(void); // non-zero: the host shows a ribbon
typedef void (*Qv20_69_Fn)(const QvPreTranslateRecord* record);
typedef QvRibbonBar* (*Qv20_81_Fn)(void);
// Window-system services of this host (they play the system's part: a toolkit to
// build windows with, and a place for the platform layer to report what it shows).
typedef int (*Qv20_200_Fn)(void); // toolkit the plug-in's windows use: 1 GTK, 0 headless
typedef void (*Qv20_201_Fn)(const char* event_json); // report a UI event (dialog shown, ...)
// The plug-in's window-system bridge: the host calls it to inspect and drive the
// plug-in's own windows (dialog texts, button presses, scripts in its browser).
// `command_json` in, a malloc'd JSON answer out (freed with the bridge's release).
typedef struct {
    uint32_t size;
    char* (*command)(const char* command_json);
    void (*release)(char* answer);
} QvPlatformBridge;
typedef void (*Qv20_202_Fn)(const QvPlatformBridge* bridge); // null to withdraw
// The host's event loop, lent to a window system without one of its own (the
// headless one): 203 runs one turn of it, waiting at most `wait_ms` for work (a
// negative `wait_ms` runs nothing and only answers whether there is a loop);
// 204 has `fn(context)` run on the UI thread soon and may be called from any
// thread. Both answer 0 when the host has no loop (an in-process test host), and
// the caller then keeps its own events moving.
typedef int (*Qv20_203_Fn)(int wait_ms);
typedef int (*Qv20_204_Fn)(void (*fn)(void* context), void* context);
// Opens the PDF file at `path` in a new document tab of the host, which becomes
// the active tab, as the host's own File > Open does. 1 when it opened; 0 when
// it did not (the file cannot be read or is no PDF), in which case the host has
// already told the user in its own error box (a null or empty path answers 0
// and shows nothing). Meant for the UI thread: called from another thread, the
// host hands the call to its UI thread and waits, or answers 0 when it cannot.
// Hosts older than this operation lack it (ask with host_has first).
typedef int (*Qv20_205_Fn)(const QvWideString* path);

// Language loader (21).
typedef QvLoader* (*Qv21_0_Fn)(const char* module_path);
typedef void (*Qv21_1_Fn)(QvLoader* loader);
typedef void (*Qv21_2_Fn)(QvLoader* loader, int language);
typedef int (*Qv21_3_Fn)(void);
// Localise a dialog: the host sets the dialog's texts for the loader's language
// through the platform bridge; `dialog_window` is the bridge's window handle.
typedef void (*Qv21_5_Fn)(QvLoader* loader, uint64_t dialog_window, int dialog_id);
// Text of a string id: with a null buffer, the size of the text in bytes (UTF-16,
// no terminator; 0 when absent); with a buffer, copies that many bytes into it.
typedef int (*Qv21_6_Fn)(QvLoader* loader, int id, char16_t* buffer);

// Toolbar buttons (23).
typedef QvToolbarButton* (*Qv23_0_Fn)(const char* name, int flags);
typedef void (*Qv23_4_Fn)(QvToolbarButton* b, const char16_t* title);
typedef void (*Qv23_5_Fn)(QvToolbarButton* b, const char16_t* tooltip);
typedef void (*Qv23_6_Fn)(QvToolbarButton* b, QvImage* icon, int flags);
typedef void (*Qv23_10_Fn)(QvToolbarButton* b, QvEnableCallback cb);
typedef void (*Qv23_12_Fn)(QvToolbarButton* b, QvPressCallback cb);
typedef void (*Qv23_13_Fn)(QvToolbarButton* b, void* record);
typedef void* (*Qv23_14_Fn)(QvToolbarButton* b);

// Toolbars (24).
typedef QvToolbar* (*Qv24_0_Fn)(const char* name, const char16_t* title);
typedef void (*Qv24_2_Fn)(QvToolbar* t);
typedef void (*Qv24_9_Fn)(QvToolbar* t, QvToolbarButton* b);
typedef void (*Qv24_18_Fn)(QvToolbar* t, const char16_t* caption);
typedef void (*Qv24_19_Fn)(QvToolbar* t);

// Documents (26).
typedef int (*Qv26_9_Fn)(QvDocument* d); // non-zero: unsaved changes
typedef void (*Qv26_25_Fn)(QvDocument* d);
typedef void (*Qv26_27_Fn)(QvDocument* d, QvWideString* out_path);
typedef int (*Qv26_46_Fn)(QvDocument* d); // document kind; 1 and 2 are XFA forms

// Menus (28) and menu items (29).
typedef QvMenu* (*Qv28_0_Fn)(void);
typedef void (*Qv28_1_Fn)(QvMenu* m);
typedef void (*Qv28_6_Fn)(QvMenu* m, QvMenuItem* item, int position);
typedef void (*Qv28_7_Fn)(QvMenu* m, QvMenuItem* item);
typedef QvMenuItem* (*Qv28_11_Fn)(QvMenu* m, int x, int y); // modal; chosen item or null
typedef QvMenuItem* (*Qv29_0_Fn)(const char* name, const char16_t* title, int a, int b, int c);
typedef void (*Qv29_1_Fn)(QvMenuItem* item);
typedef void (*Qv29_8_Fn)(QvMenuItem* item, const char16_t* title);
typedef void (*Qv29_13_Fn)(QvMenuItem* item, QvExecuteCallback cb);
typedef void* (*Qv29_19_Fn)(QvMenuItem* item);
typedef void (*Qv29_20_Fn)(QvMenuItem* item, void* record);

// Message boxes (30).
#define QV_MB_ERROR 0x10
#define QV_MB_QUESTION 0x20
#define QV_MB_INFORMATION 0x40
typedef int (*Qv30_3_Fn)(const char16_t* text, int type, const char16_t* caption, int flags,
                         uint64_t owner_window); // 1 = OK
typedef void (*Qv30_4_Fn)(uint64_t dialog_window);

// PDF rendering (34, 73, 93, 96).
typedef QvPdfStream* (*Qv34_0_Fn)(const void* bytes, uint32_t size); // memory stream (copies)
typedef void (*Qv34_1_Fn)(QvPdfStream* s);
typedef QvPdfDocument* (*Qv73_0_Fn)(QvPdfStream* s);
typedef void (*Qv73_1_Fn)(QvPdfDocument* d);
typedef QvPdfPage* (*Qv93_0_Fn)(QvPdfDocument* d, int index);
typedef void (*Qv93_1_Fn)(QvPdfPage* p);
typedef QvRenderDevice* (*Qv96_0_Fn)(QvImage* target);
typedef void (*Qv96_1_Fn)(QvRenderDevice* dev);
// Draws the page scaled to fill (x, y, width, height) of the target, rotation in degrees.
typedef int (*Qv96_2_Fn)(QvRenderDevice* dev, QvPdfPage* page, int x, int y, int width, int height,
                         int rotation);

// Block cipher (142): AES-128-CBC, no padding of its own.
typedef void (*Qv142_8_Fn)(void* context, int block_length, const unsigned char* key,
                           int key_length);
typedef void (*Qv142_9_Fn)(void* context, const unsigned char* iv);
typedef void (*Qv142_11_Fn)(void* context, unsigned char* destination, const unsigned char* source,
                            int length);
#define QV_CIPHER_CONTEXT_SIZE 10240

// Tabs (146).
typedef QvTabManager* (*Qv146_0_Fn)(void);
typedef QvTabId (*Qv146_2_Fn)(QvTabManager* m); // identifier of the tab opened last
typedef void (*Qv146_4_Fn)(QvTabManager* m, QvTabId tab);

// Ribbon (151..155).
typedef QvRibbonCategory* (*Qv151_6_Fn)(QvRibbonBar* bar, const char* name);
typedef QvRibbonPanel* (*Qv152_11_Fn)(QvRibbonCategory* c, const char* name);
typedef QvRibbonElement* (*Qv153_0_Fn)(QvRibbonPanel* p, int kind, const char* name,
                                       const char16_t* title, int flags);
typedef QvRibbonElement* (*Qv153_9_Fn)(QvRibbonPanel* p, const char* name);
typedef QvRibbonElement* (*Qv154_0_Fn)(QvRibbonButton* b, int kind, const char* name,
                                       const char16_t* title, int position, int a, int c, int d);
typedef void (*Qv154_1_Fn)(QvRibbonElement* item, QvExecuteCallback cb);
typedef void (*Qv154_2_Fn)(QvRibbonElement* e, QvEnableCallback cb);
typedef void (*Qv154_7_Fn)(QvRibbonElement* item, void* record, QvRecordRelease release);
typedef void* (*Qv154_8_Fn)(QvRibbonElement* item);
typedef void (*Qv154_13_Fn)(QvRibbonElement* e, const char16_t* text); // tooltip title
typedef void (*Qv154_15_Fn)(QvRibbonElement* e, const char16_t* text); // tooltip description
typedef void (*Qv154_17_Fn)(QvRibbonElement* e, const char16_t* text); // title
typedef void (*Qv154_19_Fn)(QvRibbonButton* b, QvImage* large, QvImage* small);
typedef QvRibbonElement* (*Qv154_32_Fn)(QvRibbonElement* e, const char* name);
typedef QvRibbonButton* (*Qv155_0_Fn)(QvRibbonElement* e);

#ifdef __cplusplus
}
#endif

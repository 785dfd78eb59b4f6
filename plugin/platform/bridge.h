// The window-system bridge: how the host sees and drives the plug-in's windows.
//
// The host's automation and its dialog localisation (language loader 21/5) reach
// the plug-in's dialogs and HTML views only through `platform_bridge()`, and learn
// what the plug-in shows through the event sink. Both speak JSON (UTF-8).
//
// COMMANDS: `command(json)` takes one object with "op" and answers one object,
// always with "ok" (bool); on failure also "error" (text). Window handles are
// numbers (the platform's WindowHandle). Commands run on the UI thread: called from
// another thread they are posted there and awaited (10 s), so the UI thread must
// be running its loop.
//
//   {"op":"list_dialogs"}
//     -> {"ok":true,"dialogs":[DIALOG...]}          live dialogs, creation order
//   {"op":"set_text","window":W,"control":ID,"text":"..."}
//     -> {"ok":true}        as if typed: the member gets it at the next data exchange
//   {"op":"press_button","window":W,"control":ID}   push button / check box / link
//     -> {"ok":true}        a disabled control: {"ok":false,"error":"disabled"}
//   {"op":"press_key","window":W,"key":"Return"|"Escape"|"Tab"}
//     -> {"ok":true}
//   {"op":"click","window":W,"x":X,"y":Y}           client pixels, left button up
//   {"op":"click","window":W,"control":ID}          at the centre of the control;
//     -> {"ok":true}        a disabled control lets the click reach the dialog
//   {"op":"localise","window":W,"caption":"...","texts":{"ID":"text",...}}
//     -> {"ok":true}        both members optional; unknown ids are ignored
//   {"op":"native_window","window":W}               a dialog or a view
//     -> {"ok":true,"native":N}   GtkWindow* as an integer (0 headless / none)
//   {"op":"close_dialog","window":W}                like the close box (on_cancel)
//   {"op":"close_dialog","window":W,"result":R}     ends the dialog with R
//     -> {"ok":true}
//   {"op":"list_html_views"}
//     -> {"ok":true,"views":[{"window":W,"host_window":P,"control":ID,"url":"..."}]}
//        P: the QvHostWindow* the view lives in, as an integer
//   {"op":"run_script","window":W,"script":"...","timeout_ms":T}   T default 5000
//     -> {"ok":true,"result":"..."}   the script's value as text;
//        {"ok":false,"error":"timeout"|"script failed: ..."}
//   {"op":"list_lists"}
//     -> {"ok":true,"lists":[{"window":W,"columns":["..."],
//         "rows":[{"key":"...","cells":["..."],"lines":[["..."]]}],"selected":"key",
//         "focused":B,"actions":[{"id":N,"text":"...","enabled":B}]}]}
//   {"op":"list_select","window":W,"key":"..."}     selects the row with that key
//     -> {"ok":true}        {"ok":false,"error":"no such row"}
//   {"op":"list_key","window":W,"key":"Return"|"Delete"|"F5"}
//   {"op":"list_action","window":W,"id":N}          a context menu entry
//     -> {"ok":true}        the key or action reaches the list just after the
//        answer (it may open a modal dialog); a disabled action:
//        {"ok":false,"error":"disabled"}
//   {"op":"browser_load","window":W,"url":"...","redirects":{"FROM":"TO",...}}
//     -> {"ok":true}  the scripted (headless) browser loads the address as a page
//        would: before-navigate for it and for every redirect target (the given
//        ones are added to the browser's table first), then navigate-complete;
//        other browsers answer {"ok":false,"error":...}
//
// DIALOG = {"window":W,"template":ID,"caption":"...","visible":B,"modal":B,
//           "focused":ID|0,"rect":{"x":..,"y":..,"width":..,"height":..}  (client),
//           "controls":[CONTROL...]}
// CONTROL = {"id":ID,"kind":KIND,"text":"...","enabled":B,"visible":B,
//            "checked":0|1,"focused":B,"bold":B,
//            "rect":{"x":..,"y":..,"width":..,"height":..}}   (pixels, client)
//            a shown control of the desktop back-end also has "drawn":{...}:
//            where its widget is drawn (pixels, client), which may be larger
//            links also have "url":"..."; password edits have "password":true and
//            a "text" that only tells filled (eight bullets) from empty ("")
// KIND = "push_button"|"default_push_button"|"edit"|"label"|"auto_checkbox"|
//        "link"|"group_box"
//
// EVENTS, one JSON object per call of the sink, with "event":
//   {"event":"dialog_shown", DIALOG members...}
//   {"event":"dialog_closed","window":W,"template":ID,"result":R}
//        R is null when a dialog's window was destroyed without being ended
//   {"event":"control_changed","window":W,"template":ID,"control":CONTROL}
//        (text set by code, enabled, checked, visible or bold changed; not typing)
//   {"event":"link_opened","window":W,"control":ID,"url":"..."}
//   {"event":"navigate_before","window":W,"url":"..."}
//   {"event":"navigate_complete","window":W,"url":"..."}
//   {"event":"navigate_failed","window":W,"url":"...","host":"...",
//        "certificate":["unknown_issuer"|"wrong_host"|"not_yet_valid"|"expired"|
//        "revoked"|"insecure"|"unusable", ...] (empty: not a certificate failure),
//        "reason":"..."}  (once per failed load, in place of navigate_complete)
//   {"event":"script_dialog_suppressed","window":W,"kind":"alert"|"confirm"|
//        "prompt"|"beforeunload","message":"..."}
#pragma once

#include "hostapi/host_api.h"

#include <functional>
#include <string>

namespace platform {

/// The bridge's function table, for registering with the host (20/202). Its
/// `command` never throws; answers are released with its `release`.
const QvPlatformBridge* platform_bridge();

/// Runs one bridge command and answers (the C++ form of `command`).
std::string bridge_command(const std::string& command_json);

/// Where the platform reports its events (see above); empty to stop. The sink is
/// called on the UI thread; an exception from it is caught and dropped.
void set_event_sink(std::function<void(const std::string& event_json)> sink);

/// Reports one event to the sink (platform-internal; cheap when there is none).
void report_event(const std::string& event_json);
/// True when a sink is installed (lets callers skip building the JSON).
bool has_event_sink();

} // namespace platform

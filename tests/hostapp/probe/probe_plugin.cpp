// A plug-in module for the hosts' end-to-end tests: it calls host operations
// the tests name, as a plug-in would, and reports what they answered.
//
// The tests drive it through the host's `bridge` request:
//   {"op": "has", "category": 20, "selector": 205}  -> {"ok": true, "has": bool}
//   {"op": "open_document_tab", "path": "..."}       -> {"ok": true}, then, from
//       the UI thread's next idle turn (the host's error box may run a modal
//       loop), the event {"event": "probe_open_document_tab", "result": 0|1}.
#include "hostapi/export.h"
#include "hostapi/host_call.h"
#include "hostapi/utf16.h"

#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace {

namespace ops = hostapi::ops;
using hostapi::host_call;
using json = nlohmann::json;

void report(const json& event) {
    host_call(ops::app_report_ui_event)(event.dump().c_str());
}

gboolean open_now(gpointer data) {
    std::unique_ptr<std::string> path(static_cast<std::string*>(data));
    const std::u16string wide = hostapi::utf8_to_utf16(*path);
    QvWideString* s =
        host_call(ops::wide_string_create_from)(wide.c_str(), static_cast<int>(wide.size()));
    const int result = host_call(ops::app_open_document_tab)(s);
    host_call(ops::wide_string_destroy)(s);
    report({{"event", "probe_open_document_tab"}, {"path", *path}, {"result", result}});
    return G_SOURCE_REMOVE;
}

char* command(const char* text) {
    json answer{{"ok", false}};
    const json request = json::parse(text ? text : "", nullptr, false);
    const std::string op = request.is_object() ? request.value("op", "") : "";
    if (op == "has") {
        const int category = request.value("category", 0);
        const int selector = request.value("selector", 0);
        answer = {{"ok", true}, {"has", hostapi::find_host_op(category, selector) != nullptr}};
    } else if (op == "open_document_tab") {
        g_idle_add(&open_now, new std::string(request.value("path", "")));
        answer = {{"ok", true}};
    } else {
        answer["error"] = "unknown op";
    }
    const std::string out = answer.dump();
    char* copy = static_cast<char*>(std::malloc(out.size() + 1));
    std::memcpy(copy, out.c_str(), out.size() + 1);
    return copy;
}

void release(char* answer) {
    std::free(answer);
}

const QvPlatformBridge bridge{sizeof(QvPlatformBridge), &command, &release};

int probe_init() {
    host_call(ops::app_register_bridge)(&bridge);
    return 1;
}

int probe_unload() {
    host_call(ops::app_register_bridge)(nullptr);
    return 1;
}

int probe_registration(std::uint32_t, QvRegistrationRecord* record) {
    record->register_name(record, "QuarvelHostProbe");
    record->register_init(record, &probe_init);
    record->register_unload(record, &probe_unload);
    return 1;
}

int probe_handshake(std::uint32_t, QvHandshakeRecord* record) {
    hostapi::host_link().manager = record->get_manager();
    hostapi::host_link().plugin_id = record->get_plugin_id(record);
    record->set_registration(record, &probe_registration);
    record->set_sdk_version(record, QV_SDK_VERSION);
    return 1;
}

} // namespace

extern "C" QV_EXPORT int PlugInMain(std::uint32_t* version, QvHandshakeCallback* handshake) {
    *version = QV_PLUGIN_VERSION;
    *handshake = &probe_handshake;
    return 1;
}

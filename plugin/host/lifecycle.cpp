#include "host/lifecycle.h"

#include "host/elements.h"
#include "host/plugin_state.h"
#include "hostapi/host_call.h"
#include "platform/backend.h"
#include "platform/boundary.h"
#include "platform/bridge.h"
#include "platform/html_view.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/utf8.h"
#include "resources/resource_store.h"
#include "resources/strings.h"
#include "service/failures.h"
#include "service/service_settings.h"
#include "session/flows.h"
#include "session/registered_messages.h"
#include "session/session_state.h"
#include "session/usage_report.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace host {
using namespace hostapi;
namespace {

constexpr const char* kPluginName = "QuarvelInnerPluginDocuSign";

int answer_one() {
    return 1;
}

// Set while a wake asked of the host has not run yet.
std::atomic<bool>& host_wake_pending() {
    static std::atomic<bool> pending{false};
    return pending;
}

void language_changed_callback() {
    platform::guarded("language change", [] { on_language_changed(); });
}

void document_event_callback(QvDocument* document) {
    platform::guarded("document event", [&] { update_enable_state(document); });
}

// The plug-in's modeless windows get their keyboard handling from the platform
// layer itself, so nothing of the host's message stream is claimed here.
int pre_translate_callback(void*) {
    return 0;
}

void register_callback_records() {
    PluginState& state = plugin_state();
    state.language_record = std::make_unique<QvLanguageRecord>();
    state.language_record->size = 72;
    state.language_record->on_language_changed = &language_changed_callback;
    host_call(ops::app_register_language)(state.language_record.get());

    state.document_record = std::make_unique<QvDocumentEventRecord>();
    state.document_record->size = 164;
    state.document_record->on_document_activated = &document_event_callback;
    state.document_record->on_document_opened = &document_event_callback;
    host_call(ops::app_register_document_events)(state.document_record.get());

    state.pretranslate_record = std::make_unique<QvPreTranslateRecord>();
    state.pretranslate_record->size = 12;
    state.pretranslate_record->pre_translate = &pre_translate_callback;
    host_call(ops::app_register_pre_translate)(state.pretranslate_record.get());
}

void report_ui_event(const std::string& event_json) {
    host_call(ops::app_report_ui_event)(event_json.c_str());
}

// Runs on the UI thread from the host's loop: what workers posted meanwhile.
void drain_from_host_loop(void*) {
    host_wake_pending().store(false);
    try {
        platform::drain_posted_messages();
    } catch (...) {
        // Called by the host through a C pointer: nothing may escape.
    }
}

// A host program whose window system has no loop of its own (the headless one)
// lends its loop, so that it keeps serving while a plug-in dialog is up.
void lend_host_event_loop() {
    if (platform::backend().toolkit() != platform::Toolkit::headless ||
        host_call(ops::app_run_event_loop_once)(-1) == 0)
        return;
    platform::HostEventLoop loop;
    loop.run_once = [](std::chrono::milliseconds wait) {
        host_call(ops::app_run_event_loop_once)(static_cast<int>(wait.count()));
    };
    // One wake at a time is enough: the drain takes everything posted so far.
    loop.wake = [] {
        if (!host_wake_pending().exchange(true))
            host_call(ops::app_wake_ui_thread)(&drain_from_host_loop, nullptr);
    };
    platform::backend().use_host_event_loop(std::move(loop));
}

// The plug-in's windows are made with the host's toolkit; the host sees and
// drives them through the bridge and learns what they show through the sink.
void connect_window_system() {
    const int toolkit = host_call(ops::app_toolkit)();
    platform::select_toolkit(toolkit == 1 ? platform::Toolkit::gtk : platform::Toolkit::headless);
    lend_host_event_loop();
    platform::set_event_sink(&report_ui_event);
    host_call(ops::app_register_bridge)(platform::platform_bridge());
    try {
        const std::string& ca_file = service::ServiceSettings::current().ca_file;
        // No CA file (yet) means the browser keeps its own trust; the service
        // exchanges report a missing file themselves.
        std::error_code missing;
        if (!ca_file.empty() && std::filesystem::exists(ca_file, missing) &&
            !platform::backend().trust_ca_file(ca_file))
            platform::log_line("the CA file for the browser cannot be read");
    } catch (const service::SettingsError& e) {
        // Logged as the module loads; the box follows when a command is chosen.
        platform::log_line(std::string("the settings cannot be used: ") + e.what());
    } catch (const std::exception& e) {
        platform::log_line(e.what());
    }
}

void install_text_providers() {
    // The return pages are told the edition, not whatever the host calls itself.
    service::set_app_title_provider([] { return session::edition_title(); });
    service::set_unsupported_characters_text_provider([] {
        return platform::to_utf8(resources::load_text(resources::str_unsupported_characters));
    });
}

} // namespace

void module_load() {
    // Both steps are idempotent: init repeats them for a host that loads the
    // module again after an unload without a new PlugInMain.
    session::registered_messages();
    session::open_session_state();
}

int handshake_callback(uint32_t version, QvHandshakeRecord* record) {
    if (version != QV_PLUGIN_VERSION || !record)
        return 0;
    HostLink& link = host_link();
    link.log = &platform::log_line;
    link.manager = record->get_manager ? record->get_manager() : nullptr;
    link.plugin_id = record->get_plugin_id ? record->get_plugin_id(record) : nullptr;
    if (record->set_registration)
        record->set_registration(record, &registration_callback);
    if (record->set_sdk_version)
        record->set_sdk_version(record, QV_SDK_VERSION);
    return 1;
}

int registration_callback(uint32_t version, QvRegistrationRecord* record) {
    if (version != QV_PLUGIN_VERSION || !record)
        return 0;
    if (record->register_name)
        record->register_name(record, kPluginName);
    if (record->register_first)
        record->register_first(record, &answer_one);
    if (record->register_second)
        record->register_second(record, &answer_one);
    if (record->register_init)
        record->register_init(record, &init_callback);
    if (record->register_unload)
        record->register_unload(record, &unload_callback);
    return 1;
}

int init_callback() {
    platform::guarded("init", [] {
        module_load();
        HostLink& link = host_link();
        const std::string module = resources::module_path();
        link.loader = host_call(ops::loader_create)(module.c_str());
        host_call(ops::loader_set_language)(link.loader, host_call(ops::app_language)());
        register_callback_records();
        connect_window_system();
        install_text_providers();
        create_elements();
    });
    return 1;
}

int unload_callback() {
    platform::guarded("unload", [] {
        // The report sender calls the host's cipher: it ends before the host
        // link goes, and no thread of the module runs on after the unload.
        session::stop_usage_reports();
        release_elements();
        HostLink& link = host_link();
        if (link.loader)
            host_call(ops::loader_release)(link.loader);
        link.loader = nullptr;
        host_call(ops::app_register_bridge)(nullptr);
        platform::backend().use_host_event_loop({});
        platform::set_event_sink({});
        service::set_app_title_provider({});
        service::set_unsupported_characters_text_provider({});
        session::release_session_state();
        platform::keep_spare_browser(false);
        // A worker that ended during that wait may have made a report, which
        // started a sender again: it ends too, so no thread of the module is left.
        session::stop_usage_reports();
        PluginState& state = plugin_state();
        state.language_record.reset();
        state.document_record.reset();
        state.pretranslate_record.reset();
        state.enable_state = 1;
        state.logged_in = 0;
        state.current_document = nullptr;
    });
    return 1;
}

} // namespace host

extern "C" QV_EXPORT int PlugInMain(uint32_t* version, QvHandshakeCallback* handshake) {
    host::module_load();
    if (version)
        *version = QV_PLUGIN_VERSION;
    if (handshake)
        *handshake = &host::handshake_callback;
    return 1;
}

// Loading the plug-in: PlugInMain, the handshake and registration records it
// fills through C callbacks, init, and the unload that takes everything of it
// away again.
#include "runtime/host_log.h"
#include "runtime/host_runtime.h"

#include <cstddef>
#include <cstdio>
#include <dlfcn.h>

namespace qvhost {

namespace {

// The handshake's records with the runtime beside them, so the C callbacks the
// plug-in calls can find where to write.
struct HandshakeState {
    // Must stay the first member: the plug-in hands back a pointer to the record, and the
    // callbacks cast it to the whole state.
    QvHandshakeRecord record{};
    PluginInfo* info = nullptr;
    // Tells a plug-in that never reported its SDK version from one that did.
    bool sdk_version_set = false;
};

// Built like HandshakeState, with the record first for the same cast.
struct RegistrationState {
    QvRegistrationRecord record{};
    PluginInfo* info = nullptr;
};

QvHostManager* host_manager() {
    // Static, so the pointer given to the plug-in stays valid after the handshake has returned.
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

// A null name becomes an empty one, which run_handshake then refuses.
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

} // namespace

// Goes through PlugInMain, the handshake and the registration, each supplying the callback for the
// next step, and stops at the first wrong answer. Until the registration has passed,
// m_plugin_loaded stays false, so a refused plug-in gets no init and no unload call.
bool HostRuntime::run_handshake(QvPlugInMainFn entry, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        host_log("plug-in refused: %s", why.c_str());
        return false;
    };
    // Starts from an empty record, so callbacks left by an earlier plug-in cannot satisfy the
    // checks below.
    m_plugin = PluginInfo{};
    std::uint32_t version = 0;
    QvHandshakeCallback handshake = nullptr;
    if (entry(&version, &handshake) != 1)
        return fail("PlugInMain did not answer 1");
    if (version != QV_PLUGIN_VERSION)
        return fail("PlugInMain reported an unsupported interface version");
    if (!handshake)
        return fail("PlugInMain gave no handshake callback");

    // Lives on the stack: the plug-in may use the record only until its handshake callback
    // returns. What it sets lands in m_plugin through `info`.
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

    // Both callbacks are optional and run in this order before init.
    if (m_plugin.first)
        m_plugin.first();
    if (m_plugin.second)
        m_plugin.second();
    // Set before init runs, so an attempt to load another plug-in from within init is refused.
    m_plugin_loaded = true;
    const int init_result = m_plugin.init();
    // The result of init is only reported; the plug-in counts as loaded whatever the value.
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
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps
    // the module's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Fetched at once, because a later dl call may replace the message.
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
        // Cleared along with the close. A stale handle would be closed a second time by
        // unload_plugin after a later attach_plugin_main.
        m_module = nullptr;
        dlclose(handle);
        return false;
    }
    return true;
}

// For an entry point that is already in the process. It sets no m_module, so unload_plugin has no
// library to close.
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

// The order matters: whatever can still call into the plug-in has to be gone before dlclose unmaps
// its code. Without a loaded plug-in this does nothing.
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
    // Elements hold the plug-in's function pointers, such as execute and enable, so they go before
    // the module does.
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
    // m_plugin is kept until the next handshake resets it, so the name can still be reported here.
    emit({{"event", "plugin_unloaded"}, {"name", m_plugin.name}});
}

} // namespace qvhost

/*
 * Builds one shared state on the first call; construction is thread-safe, member access unlocked.
 */
#include "host/plugin_state.h"

namespace host {

PluginState& plugin_state() {
    static PluginState state;
    return state;
}

} // namespace host

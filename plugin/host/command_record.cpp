/*
 * Allocates and frees the heap records behind the elements; each points at the shared plug-in
 * state, which freeing a record leaves alone.
 */
#include "host/command_record.h"

#include "host/plugin_state.h"

namespace host {

CommandRecord* make_command_record(std::int32_t kind, bool ribbon, QvMenu* popup_menu) {
    auto* record = new CommandRecord;
    record->application = &plugin_state();
    record->popup_menu = popup_menu;
    record->kind = kind;
    record->ribbon = ribbon ? 1 : 0;
    return record;
}

void release_command_record(void* record) {
    delete static_cast<CommandRecord*>(record);
}

} // namespace host

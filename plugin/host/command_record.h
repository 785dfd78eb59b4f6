// The record every UI element carries and hands to `run_command`.
#pragma once

#include "hostapi/host_api.h"

#include <cstdint>

namespace host {

/// What a command does.
enum CommandKind : std::int32_t {
    command_sign = 0,
    command_send = 1,
    command_login = 2,
    command_logout = 4,
    command_envelopes = 5,
};

/// Which form of the plug-in's elements a command belongs to: the classic menu
/// and toolbar, or the ribbon panel.
enum class FormStyle { classic, ribbon };

/// One per element, owned by the element: ribbon records are released through
/// the release function given with them, menu and toolbar records at unload.
struct CommandRecord {
    void* application = nullptr;  ///< the module's application object (the plug-in state)
    QvMenu* popup_menu = nullptr; ///< only in the toolbar button's record
    std::int32_t kind = command_sign;
    std::uint8_t ribbon = 0; ///< 1 in ribbon records, 0 in menu records
};

inline FormStyle form_style(const CommandRecord& record) {
    return record.ribbon == 1 ? FormStyle::ribbon : FormStyle::classic;
}

/// Makes a record owned by the caller (free with `release_command_record`).
CommandRecord* make_command_record(std::int32_t kind, bool ribbon, QvMenu* popup_menu = nullptr);

/// Frees a record made by `make_command_record`; null is ignored. Also the
/// release function handed to the host with ribbon records.
void release_command_record(void* record);

/// True for the kinds `run_command` knows.
inline bool is_known_command(std::int32_t kind) {
    return kind == command_sign || kind == command_send || kind == command_login ||
           kind == command_logout || kind == command_envelopes;
}

} // namespace host

// The module's entry point and its life with the host: handshake, registration,
// init and unload.
#pragma once

#include "hostapi/export.h"
#include "hostapi/host_api.h"

#include <cstdint>

/// Writes the plug-in interface version (0x10000) and the handshake callback; returns 1.
extern "C" QV_EXPORT int PlugInMain(uint32_t* version, QvHandshakeCallback* handshake);

namespace host {

/// The handshake callback: 0 unless `version` is 0x10000; else takes the host
/// manager and the plug-in ID, hands over the registration callback and the SDK
/// version 0x02010004, and answers 1.
int handshake_callback(uint32_t version, QvHandshakeRecord* record);

/// The registration callback: 0 unless `version` is 0x10000; else registers the
/// name "QuarvelInnerPluginDocuSign", two callbacks that answer 1, init and
/// unload, and answers 1.
int registration_callback(uint32_t version, QvRegistrationRecord* record);

/// Init: string loader, callback records, window-system back-end and bridge, UI
/// elements. Answers 1.
int init_callback();

/// Unload: releases everything init and the commands made. Answers 1.
int unload_callback();

/// The module-load work (registered messages, jobs open for replies), done once.
void module_load();

} // namespace host

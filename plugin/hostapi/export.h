// The one way a symbol leaves the module: everything else is built hidden.
#pragma once

#define QV_EXPORT __attribute__((visibility("default")))

#pragma once

// Marks the one function a lazily loaded module exports (see LazyModule.h);
// everything else in a module is hidden.
#define PARVEL_MODULE_ENTRY __attribute__((visibility("default")))

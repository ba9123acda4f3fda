#pragma once

#include "providers/SettingsProvider.h"

// Test set-up: the settings owner's record, written in place before the code under
// test reads it (no save, no notification), as a stored record would have left it.
struct SettingsProviderTestPeer {
    static AppSettings &record(SettingsProvider &owner) { return owner.m_settings; }
};

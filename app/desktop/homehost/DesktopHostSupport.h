#pragma once

#include <QString>

#include <optional>

class Preferences;

// What the parts of the home host share: their log line, the test a stored
// credential or address must pass, and their switches in the preferences
// (each under "desktop_host_<suffix>").
void desktopHostLog(const QString &line);
bool presentText(const std::optional<QString> &value);
bool loadHostFlag(Preferences &prefs, const char *suffix, bool fallback);
// A switch the preferences could not take is logged; the switch still holds for this run.
void saveHostFlag(Preferences &prefs, const char *suffix, bool value);

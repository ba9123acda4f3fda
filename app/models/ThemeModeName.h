#pragma once

#include <QString>

enum class ThemeMode;

// The stored name of a theme mode: "system", "light" or "dark".
QString themeModeName(ThemeMode mode);

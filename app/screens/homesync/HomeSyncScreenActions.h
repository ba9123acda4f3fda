#pragma once

#include "models/AppSettings.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What the home-sync screens ask of the settings owner, installed by the app's
// composition root (the screens sit below the state holders).
struct HomeSyncScreenActions {
    // The current settings, or nothing before they loaded.
    std::function<std::optional<AppSettings>()> settings;
    // Switches home sync and records that the user was asked.
    std::function<QCoro::Task<void>(bool enabled)> setHomeSyncEnabled;
    // Stores the selection and switches persona sync on.
    std::function<QCoro::Task<void>(QStringList ids)> setHomeSyncPersonaIds;

    static HomeSyncScreenActions &current();
};

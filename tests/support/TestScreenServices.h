#pragma once

#include "desktop/AppBootstrap.h"
#include "screens/ScreenServices.h"

#include <memory>

// The screen models' services as the app root composes them; `preferences`
// (when given) replaces the process-wide store, so what one test remembers
// never reaches the next one in the same process.
inline std::unique_ptr<ScreenServices> makeTestScreenServices(Preferences *preferences = nullptr)
{
    std::unique_ptr<ScreenServices> services(AppBootstrap::composeScreenServices(nullptr));
    if (preferences) services->preferences = preferences;
    return services;
}

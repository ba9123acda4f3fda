/*
 * Translates Qt's application state into the app's own set, in which detached is a value this
 * mapping does not produce.
 */
#pragma once

#include <Qt>

// The app's life-cycle states, mapped from Qt's application states.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

inline AppLifecycleState lifecycleFromQt(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    // Reached only by a value outside the four cases, which counts as inactive.
    return AppLifecycleState::inactive;
}

/*
 * Holds one shared set of callbacks, built on first use with each callback empty, so callers test
 * a callback before calling it.
 */
#include "screens/homesync/HomeSyncScreenActions.h"

HomeSyncScreenActions &HomeSyncScreenActions::current()
{
    static HomeSyncScreenActions actions;
    return actions;
}

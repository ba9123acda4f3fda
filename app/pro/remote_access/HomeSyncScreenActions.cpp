/*
 * Hands callers one shared set of actions, built on first use.
 */
#include "pro/remote_access/HomeSyncScreenActions.h"

HomeSyncScreenActions &HomeSyncScreenActions::current()
{
    static HomeSyncScreenActions actions;
    return actions;
}

#include "desktop/StartupHooks.h"

StartupHooks &StartupHooks::instance()
{
    static StartupHooks hooks;
    return hooks;
}

#include "desktop/AppBootstrap.h"

#include "desktop/MacosMenuService.h"

AppBootstrap::AppBootstrap(QObject *parent) : QObject(parent)
{
    MacosMenuService::instance().initialize();
}

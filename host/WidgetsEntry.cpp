// The widget module's entry points, looked up by name by the launcher.
#include "LauncherContext.h"
#include "SystemTrayStatusItem.h"

#include <QApplication>

#include <type_traits>

extern "C" {

Q_DECL_EXPORT QGuiApplication *parvelWidgetsApplication(int &argc, char **argv)
{
    return new QApplication(argc, argv);
}

Q_DECL_EXPORT TrayStatusItem *parvelWidgetsTray()
{
    return new SystemTrayStatusItem;
}

} // extern "C"

// The launcher looks these up by name and calls them through these types.
static_assert(std::is_same_v<decltype(&parvelWidgetsApplication), ParvelWidgetsApplicationFn>);
static_assert(std::is_same_v<decltype(&parvelWidgetsTray), ParvelWidgetsTrayFn>);

// The widget module's entry points, looked up by name by the launcher.
#include "LauncherContext.h"
#include "SystemTrayStatusItem.h"

#include <QApplication>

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

#include "widgets/ControlsStyle.h"

#include <QQuickStyle>

// The style module's own registration, in its backing library. Naming it here
// makes the App library need that library, so the module is registered in
// every build; a linker that drops unreferenced libraries (--as-needed) would
// otherwise leave the engine looking for a plugin that ./run does not build.
extern void qml_register_types_Parvel_Style();

void ControlsStyle::use()
{
    volatile auto registration = &qml_register_types_Parvel_Style;
    Q_UNUSED(registration);
    QQuickStyle::setStyle(QStringLiteral("Parvel.Style"));
}

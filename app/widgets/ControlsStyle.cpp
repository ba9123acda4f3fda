#include "widgets/ControlsStyle.h"

#include <QQuickStyle>

void ControlsStyle::use()
{
    QQuickStyle::setStyle(QStringLiteral("Parvel.Style"));
}

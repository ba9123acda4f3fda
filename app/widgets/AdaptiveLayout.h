#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The window-size tests screens use to pick one or two columns. Thresholds
// include equality (900 is desktop, 760 is tablet-class).
class AdaptiveLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr double kDesktopShellWidth = 900;
    static constexpr double kTabletClassWidth = 760;
    static constexpr double kPhoneLandscapeWidth = 700;

    using QObject::QObject;

    Q_INVOKABLE static bool prefersDesktopShell(double width) { return width >= kDesktopShellWidth; }
    Q_INVOKABLE static bool isTabletClassLayout(double width) { return width >= kTabletClassWidth; }
    Q_INVOKABLE static bool isPhoneLandscapeSplit(double width, double height)
    {
        return !isTabletClassLayout(width) && width > height && width >= kPhoneLandscapeWidth;
    }
    Q_INVOKABLE static bool prefersMasterDetailLayout(double width, double height)
    {
        return isTabletClassLayout(width) || isPhoneLandscapeSplit(width, height);
    }
    // "Meta" means Command on macOS and Ctrl elsewhere (Qt's "Ctrl" does exactly that).
    Q_INVOKABLE static QString desktopMeta(const QString &key) { return QStringLiteral("Ctrl+") + key; }
    Q_INVOKABLE static QString desktopMetaShift(const QString &key) { return QStringLiteral("Ctrl+Shift+") + key; }
};

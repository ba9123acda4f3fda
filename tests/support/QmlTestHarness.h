#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <ostream>

class QObject;
class QQmlEngine;

// Loads QML of the Parvel.App module offscreen and records every warning the
// engine or the QML code prints while doing so.
class QmlTestHarness
{
public:
    QmlTestHarness();
    ~QmlTestHarness();

    QQmlEngine &engine();

    // Creates `TypeName {}` from `module` (the App's by default); nullptr on
    // failure (see warnings()).
    QObject *create(const QString &typeName, const QVariantMap &initialProperties = {},
                    const QString &module = QStringLiteral("Parvel.App"));

    // Lets bindings, timers and deferred loads run for a moment.
    void settle(int milliseconds = 50);

    const QStringList &warnings() const;
    void clearWarnings();

    // Every .qml file of the module as a type name, with its path relative to app/.
    struct QmlFile {
        QString typeName;
        QString relativePath;
        // The import that names the type: the controls' style is reached
        // through the controls' own module.
        QString module = QStringLiteral("Parvel.App");
    };
    static QList<QmlFile> moduleFiles();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Names a QML file in test output instead of dumping its bytes.
inline void PrintTo(const QmlTestHarness::QmlFile &file, std::ostream *os)
{
    *os << file.relativePath.toStdString();
}

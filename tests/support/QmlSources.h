#pragma once

#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// Every QML file of app/, by its path from app/ and its lines: the tests that
// check what the views name read them all.
struct QmlSource {
    QString where; // "screens/home/HomeScreen.qml"
    QStringList lines;
    bool read = false; // false when the file could not be opened
};

inline QList<QmlSource> appQmlSources()
{
    QList<QmlSource> sources;
    const QString root = TestPaths::appSourceDir();
    QDirIterator files(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QmlSource source{path.mid(root.size() + 1), {}, false};
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            source.lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            source.read = true;
        }
        sources << source;
    }
    return sources;
}

#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Runs the App's start-up when the host's engine first creates the root item.
// The full start-up order replaces this body; for now it brings up the channel
// handlers the host talks to.
class AppBootstrap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool started READ started CONSTANT)
public:
    explicit AppBootstrap(QObject *parent = nullptr);
    bool started() const { return true; }
};

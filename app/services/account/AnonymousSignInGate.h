#pragma once

#include <QObject>

// Whether an anonymous sign-in is in flight; those that wait for it learn
// through `finished` that it ended, however it ended.
class AnonymousSignInGate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool running = false;

Q_SIGNALS:
    void finished();
};

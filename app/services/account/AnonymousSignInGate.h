#pragma once

#include <QObject>

// Marks an anonymous sign-in in flight; those that wait for it learn through
// `finished` that it ended, however it ended.
class AnonymousSignInGate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void finished();
};

#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The desktop composer's round button: what it shows and does for the reply's
// state, whether there is something to send and whether dictation runs.
// Something to send is sent even while dictation runs (the button then keeps
// the dictation's colour); only an empty composer's button is the microphone.
class ComposerRoundButton : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum class Action { stop, toggleDictation, send };

    struct Look {
        QString icon;
        bool danger = false; // the error colour, else the primary one
        Action action = Action::send;
        bool operator==(const Look &) const = default;
    };

    using QObject::QObject;

    // `canDictate`: the composer has a dictation to start or stop.
    static Look decide(bool generating, bool sendable, bool listening, bool canDictate);
    // For QML: {icon, danger, action: "stop" | "toggleDictation" | "send"}.
    Q_INVOKABLE static QVariantMap look(bool generating, bool sendable, bool listening, bool canDictate);
};

#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The one-tap starters of an empty chat: which ones each view shows, in
// order, with their texts and icons. The views take one callback per type.
class ChatStarterActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // The phone and tablet strip: Chat Files, Images (only with `showImages`),
    // Translate, Transcribe, Audio Chat, New Persona.
    Q_INVOKABLE static QVariantList phone(bool showImages);
    // The desktop row: Chat Files, Translate, Transcribe, New Persona.
    Q_INVOKABLE static QVariantList desktop();
};

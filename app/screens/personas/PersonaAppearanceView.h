#pragma once

#include <QVariantMap>

struct AppSettings;
class JsonObject;

// What QML needs to draw a conversation's persona avatar (PersonaAvatar):
// the resolved picture URL (empty when the stored path does not resolve
// inside the documents folder), the colour and the focus. Empty when the
// conversation shows no persona.
namespace PersonaAppearanceView
{
QVariantMap forChat(const JsonObject *chatSettings, const AppSettings &settings);
}

#pragma once

#include <QVariantMap>

struct AppSettings;
struct GroupChatParticipant;
class JsonObject;

// What QML needs to draw a conversation's persona avatar (PersonaAvatar):
// the resolved picture URL (empty when the stored path does not resolve
// inside the documents folder), the colour and the focus. Empty when the
// conversation shows no persona.
namespace PersonaAppearanceView
{
QVariantMap forChat(const JsonObject *chatSettings, const AppSettings &settings);
// A group chat participant's avatar, in the same shape: its picture (else its
// persona's), its colour (else its persona's) and its persona's focus.
QVariantMap forParticipant(const GroupChatParticipant &participant, const AppSettings &settings);
} // namespace PersonaAppearanceView

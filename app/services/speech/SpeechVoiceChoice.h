#pragma once

#include "services/speech/TtsEngine.h"

#include <QString>

#include <optional>

struct AppSettings;
struct ChatConversation;
struct ChatMessage;

// What the settings and a reply's persona or group participant say about
// speaking it with one engine: the arguments of its initialize and the voice to
// set before speaking.
struct SpeechVoiceChoice {
    SpeechEngineSetup setup;
    SpeechVoiceSetup voice;

    // message may be null (no reply to speak for): the settings' voices then.
    static SpeechVoiceChoice forMessage(const QString &engineId, const ChatConversation *conversation,
                                        const ChatMessage *message, const AppSettings &settings);
    // The system voice's rate, pitch, language and chosen voice.
    static SpeechVoiceSetup systemVoice(const AppSettings &settings);
    // The cloud voice of a reply: its participant's, else its persona's, else the setting.
    static std::optional<QString> cloudVoiceId(const QString &engineId, const ChatConversation *conversation,
                                               const ChatMessage *message, const AppSettings &settings);
};

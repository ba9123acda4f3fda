#pragma once

#include "models/GroupChatParticipant.h"

#include <QString>

#include <optional>

struct AppSettings;
struct ChatConversation;
struct ChatMessage;

// The speaker id and speed of the on-device and remote voices.
struct KokoroVoiceSettings {
    int speakerId = 0;
    double speed = 1.0;
};

// Which voice speaks a message or a persona: the group participant's own voice,
// then the persona's, then the selected persona's, then the settings.
class KokoroSpeakerResolver
{
public:
    static KokoroVoiceSettings resolveVoiceForMessage(const ChatConversation *conversation, const ChatMessage &message,
                                                      const AppSettings &settings);
    static KokoroVoiceSettings resolveVoice(const AppSettings &settings,
                                            const std::optional<GroupChatParticipant> &participant = std::nullopt,
                                            const std::optional<QString> &personaId = std::nullopt);
    static int resolve(const std::optional<GroupChatParticipant> &participant, const std::optional<QString> &personaId,
                       const AppSettings &settings);
    static double resolveSpeed(const std::optional<GroupChatParticipant> &participant,
                               const std::optional<QString> &personaId, const AppSettings &settings);
    static int clampSpeakerId(qint64 id);
    static double clampSpeed(double speed);
    static QString speedLabel(double speed);
    // The message's group participant, read from the chat's "participants" list.
    static std::optional<GroupChatParticipant> participantForMessage(const ChatConversation *conversation,
                                                                     const ChatMessage &message);
};

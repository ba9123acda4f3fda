/*
 * Works out the speaker id and speed for a message by asking settings levels from the most
 * specific to the most general. resolveVoiceForMessage reads the chat's JSON settings for the
 * persona and the group participant, then hands both to resolveVoice, which runs one search for
 * the speaker and one for the speed. Both searches go through firstVoiceValue, fall back to the
 * app settings and end in a clamp. Nothing is stored between calls.
 */
#include "KokoroSpeakerResolver.h"

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/GroupChatParticipant.h"
#include "models/SystemPrompt.h"

#include <nlohmann/json.hpp>

namespace
{

// The pointer leads into settings.savedSystemPrompts, so it holds only while that list is
// unchanged. With duplicate ids the first entry wins; a missing id, list or entry gives nullptr.
const SystemPrompt *savedPrompt(const AppSettings &settings, const std::optional<QString> &id)
{
    if (!id || !settings.savedSystemPrompts) return nullptr;
    for (const SystemPrompt &p : *settings.savedSystemPrompts)
        if (p.id == *id) return &p;
    return nullptr;
}

// The first value found from the most specific level down, or none.
template <typename T>
std::optional<T> firstVoiceValue(const std::optional<GroupChatParticipant> &participant,
                                 const std::optional<QString> &personaId, const AppSettings &settings,
                                 std::optional<T> GroupChatParticipant::*participantField,
                                 std::optional<T> SystemPrompt::*personaField)
{
    if (participant && (*participant).*participantField) return *((*participant).*participantField);
    // A given personaId displaces the participant's own persona even when it matches no saved
    // prompt; the search then goes on to the selected prompt.
    const std::optional<QString> persona =
        personaId ? personaId : (participant ? participant->personaId : std::nullopt);
    if (const SystemPrompt *p = savedPrompt(settings, persona); p && p->*personaField) return *(p->*personaField);
    if (const SystemPrompt *p = savedPrompt(settings, settings.selectedSystemPromptId); p && p->*personaField)
        return *(p->*personaField);
    return std::nullopt;
}

} // namespace

// Takes 64 bits so that a huge id is limited before it is narrowed to int: 5000000000 gives 10, -3
// gives 0.
int KokoroSpeakerResolver::clampSpeakerId(qint64 id)
{
    return int(qBound(qint64(0), id, qint64(10)));
}

double KokoroSpeakerResolver::clampSpeed(double speed)
{
    return qBound(0.5, speed, 2.0);
}

// Shows the speed after clamping, with one decimal: 1 gives "1.0x" and 3 gives "2.0x".
QString KokoroSpeakerResolver::speedLabel(double speed)
{
    return QString::number(clampSpeed(speed), 'f', 1) + QLatin1Char('x');
}

int KokoroSpeakerResolver::resolve(const std::optional<GroupChatParticipant> &participant,
                                   const std::optional<QString> &personaId, const AppSettings &settings)
{
    const std::optional<int> found = firstVoiceValue<int>(
        participant, personaId, settings, &GroupChatParticipant::kokoroSpeakerId, &SystemPrompt::kokoroSpeakerId);
    // The clamp covers the settings fallback too, so an out-of-range stored id such as 15 comes
    // out as 10.
    return clampSpeakerId(found ? *found : settings.voiceKokoroSpeakerId);
}

double KokoroSpeakerResolver::resolveSpeed(const std::optional<GroupChatParticipant> &participant,
                                           const std::optional<QString> &personaId, const AppSettings &settings)
{
    const std::optional<double> found = firstVoiceValue<double>(
        participant, personaId, settings, &GroupChatParticipant::kokoroSpeed, &SystemPrompt::kokoroSpeed);
    return clampSpeed(found ? *found : settings.voiceKokoroSpeed);
}

// Speaker and speed are searched separately and may come from different levels: a participant with
// only speaker 4 and a persona with only speed 1.5 give {4, 1.5}.
KokoroVoiceSettings KokoroSpeakerResolver::resolveVoice(const AppSettings &settings,
                                                        const std::optional<GroupChatParticipant> &participant,
                                                        const std::optional<QString> &personaId)
{
    return {resolve(participant, personaId, settings), resolveSpeed(participant, personaId, settings)};
}

std::optional<GroupChatParticipant> KokoroSpeakerResolver::participantForMessage(const ChatConversation *conversation,
                                                                                 const ChatMessage &message)
{
    if (!conversation || !message.participantId) return std::nullopt;
    const nlohmann::ordered_json *list = conversation->settings.find("participants");
    if (!list || !list->is_array()) return std::nullopt;
    const std::string wanted = message.participantId->toStdString();
    for (const auto &entry : *list) {
        // Malformed entries are passed over, so one bad participant does not hide the ones after
        // it.
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string() || id->get<std::string>() != wanted) continue;
        // The first entry with the wanted id decides. If it cannot be parsed the result is none,
        // and the voice comes from the persona or the settings instead of an exception reaching
        // the caller.
        try {
            return GroupChatParticipant::fromJson(entry);
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

KokoroVoiceSettings KokoroSpeakerResolver::resolveVoiceForMessage(const ChatConversation *conversation,
                                                                  const ChatMessage &message,
                                                                  const AppSettings &settings)
{
    // Stays unset when the chat names no persona or the value is not a string; only then does
    // firstVoiceValue look at the participant's persona.
    std::optional<QString> personaId;
    if (conversation) {
        const nlohmann::ordered_json *id = conversation->settings.find("systemPromptId");
        if (id && id->is_string()) personaId = QString::fromStdString(id->get<std::string>());
    }
    return resolveVoice(settings, participantForMessage(conversation, message), personaId);
}

/*
 * Works out, for one engine id, what the engine is started with and which voice it then speaks
 * with. forMessage first fills the voice from the settings and the Kokoro resolver, whichever
 * engine is asked for, and then a branch on the id fills the setup that engine needs. The two
 * cloud engines get their voice id from cloudVoiceId, which goes from the most specific source to
 * the most general. Everything is computed from the arguments and nothing is kept between calls,
 * so changed settings show up only in a new call.
 */
#include "SpeechVoiceChoice.h"

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/GroupChatParticipant.h"
#include "models/SystemPrompt.h"
#include "services/speech/KokoroSpeakerResolver.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{

QString languageOr(const AppSettings &settings, const QString &fallback)
{
    return settings.locale && !settings.locale->isEmpty() ? *settings.locale : fallback;
}

// The result points into settings.savedSystemPrompts, so it must not outlive that list or a change
// to it. Null means no id, no list or no match, as for a prompt deleted while still selected; of
// duplicate ids the first wins.
const SystemPrompt *personaPrompt(const AppSettings &settings, const std::optional<QString> &id)
{
    if (!id || !settings.savedSystemPrompts) return nullptr;
    for (const SystemPrompt &p : *settings.savedSystemPrompts)
        if (p.id == *id) return &p;
    return nullptr;
}

} // namespace

SpeechVoiceSetup SpeechVoiceChoice::systemVoice(const AppSettings &settings)
{
    SpeechVoiceSetup v;
    v.speechRate = settings.voiceSpeechRate;
    v.pitch = settings.voicePitch;
    v.language = settings.voiceLanguage;
    v.voiceName = settings.voiceName;
    return v;
}

std::optional<QString> SpeechVoiceChoice::cloudVoiceId(const QString &engineId, const ChatConversation *conversation,
                                                       const ChatMessage *message, const AppSettings &settings)
{
    // Any id other than elevenLabs reads the Grok fields.
    const bool eleven = engineId == QLatin1String(TtsEngine::elevenLabs);
    // A voice of only spaces counts as unset, so the search goes on to the next source.
    const auto nonEmpty = [](const std::optional<QString> &v) { return v && !v->trimmed().isEmpty(); };
    std::optional<GroupChatParticipant> participant;
    if (message) participant = KokoroSpeakerResolver::participantForMessage(conversation, *message);
    if (participant) {
        const std::optional<QString> &own = eleven ? participant->elevenLabsVoiceId : participant->grokVoiceId;
        if (nonEmpty(own)) return own;
    }
    std::optional<QString> personaId;
    if (conversation) {
        // The type is checked because get<std::string>() throws on a JSON value that is not a
        // string.
        const nlohmann::ordered_json *id = conversation->settings.find("systemPromptId");
        if (id && id->is_string()) personaId = QString::fromStdString(id->get<std::string>());
    }
    // The conversation's own prompt outranks the participant's persona, which is used only when
    // the conversation names none.
    if (!personaId && participant) personaId = participant->personaId;
    // A persona that is not found, or has no voice for this engine, falls through to the selected
    // prompt. With persona voice "  " and selected prompt voice "abc", the result is "abc".
    for (const std::optional<QString> &id : {personaId, settings.selectedSystemPromptId}) {
        if (const SystemPrompt *p = personaPrompt(settings, id)) {
            const std::optional<QString> &own = eleven ? p->elevenLabsVoiceId : p->grokVoiceId;
            if (nonEmpty(own)) return own;
        }
    }
    // The last resort is returned as it is, so the result can still be empty or blank.
    return eleven ? settings.voiceElevenLabsVoiceId : settings.voiceGrokVoiceId;
}

SpeechVoiceChoice SpeechVoiceChoice::forMessage(const QString &engineId, const ChatConversation *conversation,
                                                const ChatMessage *message, const AppSettings &settings)
{
    SpeechVoiceChoice c;
    c.voice = systemVoice(settings);
    const KokoroVoiceSettings kokoro =
        message ? KokoroSpeakerResolver::resolveVoiceForMessage(conversation, *message, settings)
                : KokoroSpeakerResolver::resolveVoice(settings);
    // Set before the branch, so an engine id that matches none of the cases still gets a complete
    // voice, with its setup left at the defaults.
    c.voice.speakerId = kokoro.speakerId;
    c.voice.speed = kokoro.speed;
    if (engineId == QLatin1String(TtsEngine::kokoroRemote)) {
        c.setup.serverUrl = settings.effectiveVoiceRemoteKokoroUrl();
        if (const auto headers = settings.voiceRemoteKokoroHeaders())
            if (const QString *token = headers->find(u"X-Parvel-Token"_s)) c.setup.authToken = *token;
        c.setup.language = languageOr(settings, settings.voiceSttLanguage);
    } else if (engineId == QLatin1String(TtsEngine::kokoro)) {
        c.setup.language = languageOr(settings, settings.voiceSttLanguage);
    } else if (engineId == QLatin1String(TtsEngine::elevenLabs)) {
        c.setup.apiKey = settings.voiceElevenLabsApiKey;
        c.setup.voiceId = cloudVoiceId(engineId, conversation, message, settings);
        c.setup.modelId = settings.voiceElevenLabsModelId;
        // Cloud engines take the speed resolved for Kokoro, not the system voice's speechRate.
        c.setup.speed = kokoro.speed;
        c.voice.voiceId = c.setup.voiceId;
        c.voice.modelId = c.setup.modelId;
    } else if (engineId == QLatin1String(TtsEngine::grok)) {
        c.setup.apiKey = settings.voiceGrokApiKey;
        c.setup.voiceId = cloudVoiceId(engineId, conversation, message, settings);
        c.setup.language = languageOr(settings, settings.voiceLanguage);
        c.setup.speed = kokoro.speed;
        c.voice.voiceId = c.setup.voiceId;
    }
    return c;
}

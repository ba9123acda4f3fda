/*
 * Turns a short description, or a request for a surprise, into a chat persona by asking a language
 * model for a JSON object and then saves the result. generate() builds the prompt and settings,
 * sends them along the route of the active provider and passes the raw reply to _parseDraft, which
 * fills gaps from a catalog of ready-made avatar packs. Nothing is stored until saveDraft() is
 * called with the draft, so a draft can be shown, changed or dropped first. Failures meant for the
 * user are thrown as Error with a readable text.
 */
#include "PersonaGeneratorService.h"

#include "l10n/L10nText.h"
#include "models/ChatMessage.h"
#include "models/ChatStreamChunk.h"
#include "models/ProviderKind.h"
#include "providers/chat/OneShotCompletion.h"
#include "providers/chat/reply/OneShotRoute.h"
#include "providers/settings/SettingsProvider.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/personas/PersonaPalette.h"
#include "services/storage/AppPaths.h"
#include "utils/JsonInput.h"
#include "utils/Timestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using json = nlohmann::ordered_json;

namespace
{

const QString kEmptyResponse = QStringLiteral("Empty response from model.");
const QString kContextTooSmall = QStringLiteral("This model's context is too small for Persona Generator. Try a "
                                                "larger context model, or free memory and try again.");
const QString kNoBraces = QStringLiteral("The model didn't return a usable persona. Try again with a shorter "
                                         "description, or switch to a stronger model.");

// Takes the place of the user's description when there is none. It feeds the avatar match and the
// fallback system prompt in _parseDraft.
QString surpriseRequestText()
{
    return QStringLiteral("a surprising original persona");
}

// The text under key, or under the second key when the first is absent or
// null; none when neither holds text. A value of another type fails.
std::optional<QString> readText(const json &map, const char *key, const char *second = nullptr)
{
    auto it = map.find(key);
    // A null under the first key counts as absent, so {"systemPrompt":null,"system_prompt":"You
    // are…"} still gives the text. A number under the first key fails at once, without a look at
    // the second.
    if ((it == map.end() || it->is_null()) && second) it = map.find(second);
    if (it == map.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
        throw PersonaGeneratorService::Error(QStringLiteral("The model returned invalid data. Try again, or use a "
                                                            "different model."));
    // The result may be an empty string, which is not the same as none, so callers that need real
    // text must test for both.
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

} // namespace

PersonaGeneratorService &PersonaGeneratorService::instance()
{
    static PersonaGeneratorService service;
    return service;
}

// The keys named here are the ones _parseDraft reads, so a renamed key has to change in both
// places. The rule about the opening brace matters too, since _extractJsonMap looks for the object
// by its braces.
const QString &PersonaGeneratorService::systemText()
{
    static const QString text = QStringLiteral(
        "You invent chat personas for Parvel.\n"
        "Do not create religious, spiritual, clergy, deity, scripture, or faith-based personas.\n"
        "After any private thinking, return ONLY one JSON object (no markdown fence, no extra text) with keys:\n"
        "- name: short display name (2-4 words)\n"
        "- systemPrompt: 4-20 sentences, second person (\"You are…\")\n"
        "- gender: \"male\" or \"female\"\n"
        "- shortBio: one short sentence\n"
        "The final answer must be the JSON object starting with {.\n");
    return text;
}

QString PersonaGeneratorService::descriptionUserPrompt(const QString &description)
{
    return QStringLiteral("Create a persona for this request:\n\n") + description.trimmed() +
           QStringLiteral("\n\nDo not make it religious or faith-based.\nRespond with JSON only.");
}

QString PersonaGeneratorService::_buildSurpriseUserPrompt(const std::optional<QString> &previousPersona)
{
    QString prompt = QStringLiteral("Surprise me with a completely original chat persona. Invent something "
                                    "unexpected, creative, and fun — you choose the concept, personality, and "
                                    "speaking style.");
    // A previous persona of blanks counts as none, so the prompt never asks for a difference from
    // nothing.
    const QString previous = previousPersona.value_or(QString()).trimmed();
    if (!previous.isEmpty())
        prompt += QStringLiteral("\nMake it clearly different from this previous persona: ") + previous +
                  QStringLiteral(".\n");
    else
        prompt += QLatin1Char('\n');
    return prompt + QStringLiteral("Do not make it religious or faith-based.\nRespond with JSON only.");
}

// Derives the request's settings from the user's without changing the originals. The stored system
// prompt and its selection are cleared because each route passes systemText() itself; tools are
// turned off because the answer has to be one JSON object.
AppSettings PersonaGeneratorService::generationSettings(const AppSettings &settings, bool surprise, bool allowThinking)
{
    QString reasoning = QStringLiteral("off");
    if (allowThinking) {
        // With thinking allowed the user's level is kept, except that "off" becomes "on", as the
        // caller's choice overrides it. Without it the level is "off" whatever the user has set.
        reasoning = settings.reasoning;
        if (reasoning == QLatin1String("off")) reasoning = QStringLiteral("on");
    }
    // A surprise gets the higher temperature for more variety; a described persona stays closer to
    // the request at 0.8.
    return settings.copyWith({.temperature = surprise ? 1.0 : 0.8,
                              .maxTokens = 4092,
                              .systemPrompt = QString(),
                              .reasoning = reasoning,
                              .enableToolUse = false,
                              .clearSelectedSystemPromptId = true});
}

// Recognizes an error that a backend sent as ordinary reply text and returns the message to show,
// or none. The phrases can also occur in a good persona, so _extractJsonMap asks only after it has
// failed to read an object.
std::optional<QString> PersonaGeneratorService::_looksLikeBackendError(const QString &reply)
{
    const QString trimmed = reply.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString lower = trimmed.toLower();
    // Context errors are tested first, so that "Error: exceeds the available context" gives the
    // advice on a larger model and not the raw line.
    for (const char *phrase : {"exceeds the available context", "context size", "context length", "context window"})
        if (lower.contains(QLatin1String(phrase))) return kContextTooSmall;
    if (lower.startsWith(QLatin1String("error")) || lower.startsWith(QLatin1String("request (")) ||
        lower.contains(QLatin1String("out of memory"))) {
        static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
        // Only the first line is shown, since the rest is often a trace. A line of 200 characters
        // is cut to 177 plus the ellipsis, 178 in all; one of exactly 180 stays whole.
        QString line = trimmed.section(lineBreak, 0, 0).trimmed();
        if (line.size() > 180) line = line.left(177) + QStringLiteral("…");
        return line;
    }
    return std::nullopt;
}

// Finds the JSON object in a reply that may have prose or a code fence around it. It returns an
// object or throws Error, so callers can look up keys without checking the type.
json PersonaGeneratorService::_extractJsonMap(const QString &reply)
{
    QString text = reply.trimmed();
    if (text.isEmpty()) throw Error(kEmptyResponse);
    static const QRegularExpression fence(QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)```"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The first closed fence wins. A fence that was never closed does not match, and the whole
    // reply goes on to the brace search, which can still find the object.
    if (const QRegularExpressionMatch block = fence.match(text); block.hasMatch()) text = block.captured(1).trimmed();
    // The cut runs from the first { to the last }, which keeps nested objects whole. In Here:
    // {"name":"A"} done, open is 6 and close is 17, so 12 characters are parsed.
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    // The original reply is examined, not the cut text, because an error line may stand outside
    // the fence or the braces.
    const auto backendErrorOr = [&](const QString &fallback) {
        // Error phrases count only when no object can be read: a persona that
        // talks about its "context window" is still a persona.
        return Error(_looksLikeBackendError(reply).value_or(fallback));
    };
    // Covers a missing brace on either side as well as a closing one that comes before the first
    // opening one, where the length passed to mid() would make no sense.
    if (open < 0 || close < 0 || open >= close) throw backendErrorOr(kNoBraces);
    json value;
    try {
        value = JsonInput::parse(text.mid(open, close - open + 1).toStdString());
    } catch (const json::exception &) {
        throw backendErrorOr(QStringLiteral("The model returned invalid data. Try again, or use a different model."));
    }
    if (!value.is_object()) throw backendErrorOr(QStringLiteral("Model did not return a JSON object."));
    return value;
}

// Builds a complete draft from whatever the model returned. Only an unreadable object or a field
// of the wrong type fails; missing or empty fields are filled from the matched pack or the request
// text.
GeneratedPersonaDraft PersonaGeneratorService::_parseDraft(const QString &reply, const QString &requestText)
{
    const json map = _extractJsonMap(reply);
    std::optional<QString> name = readText(map, "name");
    std::optional<QString> prompt = readText(map, "systemPrompt", "system_prompt");
    std::optional<QString> gender = readText(map, "gender");
    if (gender) *gender = gender->toLower();
    // Any other value is dropped, not reported, so "robot" is treated as if the key were missing
    // and the pack's gender is used.
    if (gender && *gender != QLatin1String("male") && *gender != QLatin1String("female")) gender.reset();
    const std::optional<QString> avatarId = readText(map, "avatarId", "avatar_id");
    QString bio = readText(map, "shortBio", "short_bio").value_or(QString());

    // The system text does not ask for an avatar id, but one is honoured if the model gives it and
    // the catalog knows it. Otherwise the pack is matched from the request and the reply's texts
    // together.
    std::optional<PersonaPackEntry> pack = PersonaPackCatalog::byId(avatarId);
    if (!pack) {
        const QString text =
            QStringList{requestText, name.value_or(QString()), prompt.value_or(QString()), bio}.join(QLatin1Char(' '));
        pack = PersonaPackCatalog::matchFromText(text, gender);
    }
    GeneratedPersonaDraft draft;
    // pack is dereferenced from here on, so the text match must yield an entry even when nothing
    // in the text fits.
    draft.pack = *pack;
    draft.gender = gender.value_or(pack->gender);
    // The name is settled before the prompt and the bio, as both fallbacks contain it. A reply
    // with only {"name":"Nova"} gives "You are Nova. Stay in character…" and "A Nova persona."
    draft.name = name && !name->isEmpty() ? *name : pack->name;
    draft.systemPrompt =
        prompt && !prompt->isEmpty()
            ? *prompt
            : QStringLiteral("You are ") + draft.name +
                  QStringLiteral(". Stay in character, be helpful, and match the user's request for: ") + requestText;
    draft.shortBio = bio.isEmpty() ? QStringLiteral("A ") + draft.name + QStringLiteral(" persona.") : bio;
    return draft;
}

// Collects the visible text from the output list of a chat.end event, for replies whose content
// did not arrive while streaming. Returns none if the value is not a list or holds no text.
std::optional<QString> PersonaGeneratorService::_messageTextFromChatEndOutput(const json &output)
{
    if (!output.is_array()) return std::nullopt;
    QStringList pieces;
    const auto collect = [&pieces](const json &value) {
        if (!value.is_string()) return;
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (!text.isEmpty()) pieces.append(text);
    };
    for (const json &item : output) {
        if (!item.is_object()) continue;
        const auto type = item.find("type");
        const QString kind = type != item.end() && type->is_string()
                                 ? QString::fromStdString(type->get<std::string>()).toLower()
                                 : QString();
        // Reasoning and tool items are skipped by a part of their type name, so both "tool_call"
        // and "function_call" are left out. An item without a type is kept.
        if (kind.contains(QLatin1String("reason")) || kind.contains(QLatin1String("tool")) ||
            kind.contains(QLatin1String("function")))
            continue;
        const auto content = item.find("content");
        // Non-blank string content settles the item, and its text key is ignored so the same words
        // are not collected twice. Blank content falls through to that key.
        if (content != item.end() && content->is_string() &&
            !QString::fromStdString(content->get<std::string>()).trimmed().isEmpty()) {
            collect(*content);
            continue;
        }
        if (content != item.end() && content->is_array()) {
            for (const json &part : *content) {
                if (part.is_object()) {
                    // Within a part, text is preferred and content is read only when there is no
                    // text key. Bare strings in the list are taken as they are.
                    const auto text = part.find("text");
                    if (text != part.end())
                        collect(*text);
                    else if (const auto inner = part.find("content"); inner != part.end())
                        collect(*inner);
                } else {
                    collect(part);
                }
            }
        }
        if (const auto text = item.find("text"); text != item.end()) collect(*text);
    }
    if (pieces.isEmpty()) return std::nullopt;
    return pieces.join(QLatin1Char('\n'));
}

// Tries LM Studio's native stream first and one plain request after that. An error of the first
// try is not reported; only a failure of the second reaches the caller. The reply is returned as
// text and still has to go through _parseDraft.
QCoro::Task<QString> PersonaGeneratorService::_generateRemote(AppSettings settings, QString userPrompt)
{
    const QString serverUrl = settings.serverUrl.trimmed();
    if (serverUrl.isEmpty())
        throw Error(QStringLiteral("No model server configured. Connect LM Studio, a cloud provider, or use an "
                                   "on-device model."));
    if (settings.selectedModel.value_or(QString()).isEmpty()) throw Error(l10nText("noModelSelectedError"));
    settings.serverUrl = serverUrl;

    OneShotRoute::Job job;
    // Missing server and model were ruled out above, before any request is made. The job is built
    // once and serves both attempts, which differ only in lmStudioNativeStream.
    job.settings = settings;
    job.systemText = systemText();
    job.userText = userPrompt;
    job.at = Timestamp::now();
    job.lmStudioNativeStream = true;
    // The streaming attempt: any failure falls back to one plain request.
    std::optional<QString> streamed;
    try {
        OneShotReply reply = co_await OneShotRoute::run(job, OllamaService::instance());
        std::optional<QString> endText;
        if (!reply.chatEndOutput.isEmpty())
            endText = _messageTextFromChatEndOutput(JsonInput::parse(reply.chatEndOutput.toStdString(), false));
        const QString reasoning = reply.reasoning.trimmed();
        // Sources are tried in order of trust: streamed content, then the text of the final event,
        // then the reasoning. The last helps with models that write the object into their thinking
        // and leave the answer empty.
        if (!reply.content.trimmed().isEmpty()) {
            streamed = reply.content.trimmed();
        } else if (endText && !endText->trimmed().isEmpty()) {
            streamed = endText->trimmed();
        } else if (!reasoning.isEmpty() && reasoning.contains(QLatin1Char('{'))) {
            try {
                // Called only to see whether it throws; the parsed value is dropped. Reasoning
                // with a brace but no readable object leaves streamed empty, which leads to the
                // plain request.
                _extractJsonMap(reasoning);
                streamed = reasoning;
            } catch (const Error &) {
            }
        }
    } catch (const std::exception &) {
    }
    if (streamed) co_return *streamed;

    job.lmStudioNativeStream = false;
    // The job may be moved now, as this is its last use. The first attempt had to leave it intact
    // for this one.
    const OneShotReply fallback = co_await OneShotRoute::run(std::move(job), OllamaService::instance());
    if (fallback.content.trimmed().isEmpty()) throw Error(kEmptyResponse);
    co_return fallback.content;
}

QCoro::Task<QString> PersonaGeneratorService::_generateOnDevice(AppSettings settings, QString userPrompt)
{
    // Checked first so that the user is told to download a model instead of getting a failure from
    // the run itself.
    if (!co_await OnDeviceLLMService::instance().isReady(settings))
        throw Error(QStringLiteral("No on-device model is ready. Download one in Settings → On-Device Models."));
    OneShotRoute::Job job;
    job.settings = std::move(settings);
    job.systemText = systemText();
    job.userText = std::move(userPrompt);
    job.at = Timestamp::now();
    const OneShotReply reply = co_await OneShotRoute::run(std::move(job), OllamaService::instance());
    // An empty reply is not tested here; _extractJsonMap rejects it with the same message that the
    // remote route uses.
    co_return reply.content;
}

// The entry point for a new draft. Parameters are taken by value because the coroutine may still
// need them after the caller's own copies are gone, and errors surface when the task is awaited.
QCoro::Task<GeneratedPersonaDraft> PersonaGeneratorService::generate(QString userDescription, bool surprise,
                                                                     bool allowThinking,
                                                                     std::optional<QString> previousPersona,
                                                                     AppSettings settings,
                                                                     std::optional<CloudApiProvider> cloud)
{
    const QString description = userDescription.trimmed();
    // An empty description is an error only for a described persona. With surprise set, the
    // description is ignored even if there is one.
    if (!surprise && description.isEmpty()) throw Error(QStringLiteral("Describe the persona you want."));
    const QString userPrompt =
        surprise ? _buildSurpriseUserPrompt(previousPersona) : descriptionUserPrompt(description);
    const QString requestText = surprise ? surpriseRequestText() : description;
    // The routes below use request and not settings, so that the changed temperature, token limit
    // and reasoning apply on each of them.
    const AppSettings request = generationSettings(settings, surprise, allowThinking);

    const std::optional<ProviderKind> kind = ProviderKinds::fromName(settings.activeProviderKind);
    QString reply;
    if (ProviderKinds::isOnDevice(kind)) {
        reply = co_await _generateOnDevice(request, userPrompt);
    } else if (kind == ProviderKind::appleIntelligence) {
        // The endpoint is declared before the stream so that it is destroyed after it and outlives
        // the generator it started.
        AppleIntelligenceEndpoint apple;
        QCoro::AsyncGenerator<ChatStreamChunk> stream = apple.streamChat(
            {}, int(request.maxTokens), std::nullopt, std::nullopt, systemText(), request.temperature, userPrompt);
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
            const ChatStreamChunk chunk = *it;
            // An error chunk ends the generation, and the text gathered so far is dropped, since
            // half a JSON object is of no use.
            if (chunk.isError()) throw Error(chunk.text("error"));
            reply += chunk.text("content");
        }
    } else if (ProviderKinds::isCloudProviderKind(kind)) {
        // The caller has to supply the provider's record for a cloud kind; it is dereferenced on
        // the next line.
        if (!cloud) throw Error(QStringLiteral("No server is set up for this provider. Add it in Settings first."));
        reply = co_await OneShotCompletion::cloud(*cloud, request, systemText(), userPrompt);
    } else {
        // Every kind not matched above ends here and needs a server URL and a selected model.
        reply = co_await _generateRemote(request, userPrompt);
    }
    co_return _parseDraft(reply, requestText);
}

// Copies the pack's image from the app's resources into the documents folder and returns the path
// relative to that folder. Persona "sp_12" with pack "fox" gives
// images/persona_pack_sp_12_fox.webp, so two personas with the same pack have separate files.
QString PersonaGeneratorService::_copyPackAvatar(const PersonaPackEntry &pack, const QString &personaId)
{
    QFile asset(QStringLiteral(":/") + pack.assetPath);
    if (!asset.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not read the avatar %1: %2").arg(pack.assetPath, asset.errorString()));
    const QString relative =
        QStringLiteral("images/persona_pack_") + personaId + QLatin1Char('_') + pack.id + QStringLiteral(".webp");
    const QString absolute = QDir(AppPaths::documentsDir()).filePath(relative);
    // QSaveFile does not create missing folders, so the images folder has to exist before open().
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    QSaveFile out(absolute);
    const QByteArray bytes = asset.readAll();
    // The order matters: commit() runs only after every byte has been written, and only then does
    // the file appear under its final name. A short write throws first, and the temporary file is
    // discarded.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Error(QStringLiteral("Could not save the avatar: %1").arg(out.errorString()));
    return relative;
}

// Turns a draft into a stored persona and makes it the active one. settings is held by reference
// across a co_await, so it must outlive the returned task.
QCoro::Task<SystemPrompt> PersonaGeneratorService::saveDraft(GeneratedPersonaDraft draft, QString chosenName,
                                                             std::optional<int> kokoroSpeakerId,
                                                             std::optional<qint64> color,
                                                             std::optional<QString> preferredModelId,
                                                             std::optional<QString> preferredProviderKind,
                                                             bool autoColor, SettingsProvider &settings)
{
    // One reading of the clock supplies the id and both timestamps, so a new persona has equal
    // creation and update times.
    const Timestamp now = Timestamp::now();
    const QString id = QStringLiteral("sp_") + QString::number(now.millisecondsSinceEpoch());
    SystemPrompt persona;
    persona.id = id;
    // The avatar is copied before the settings are touched. If that fails, the exception leaves no
    // persona behind that points to a missing image.
    persona.avatarPath = _copyPackAvatar(draft.pack, id);
    // A name typed by the user wins over the model's; one of blanks only counts as not given.
    persona.name = chosenName.trimmed().isEmpty() ? draft.name : chosenName.trimmed();
    persona.content = draft.systemPrompt;
    persona.createdAt = now;
    persona.updatedAt = now;
    persona.avatarFocusX = 0.0;
    persona.avatarFocusY = -0.18;
    persona.avatarFocusScale = 1.15;
    persona.color = color;
    persona.defaultModelId = preferredModelId;
    persona.defaultProviderKind = preferredProviderKind;
    persona.kokoroSpeakerId = kokoroSpeakerId;
    persona.shareMemories = true;
    persona.memoryWriteScope = MemoryScope::global;
    persona.useCustomParams = false;
    persona = co_await PersonaPalette::ensureCached(persona);
    // Must follow ensureCached, which supplies the palette. An explicit color is never replaced,
    // and without a primary palette color the persona simply has none.
    if (autoColor && !color && persona.palettePrimary) persona.color = persona.palettePrimary;

    // The persona has to be in the list before it can be selected by id. Its content is then set
    // as the current system prompt as well.
    settings.addSystemPrompt(persona);
    settings.selectSystemPrompt(persona.id);
    settings.updateSystemPrompt(persona.content);
    co_return persona;
}

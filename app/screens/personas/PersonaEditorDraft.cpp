/*
 * Turns a stored prompt record into editable values and back. fromRecord fills a draft on top of
 * forNew; buildRecord reduces the draft to a set of changes and applies them to the base record or
 * to a fresh one. Values that depend on a switch, such as persona mode, model binding or the
 * chosen voice, stay in the draft while the switch is off and are left out of the built record.
 * needsPalette takes the built record, so it is asked after buildRecord.
 */
#include "screens/personas/PersonaEditorDraft.h"

// The order here is the order in which buildRecord writes the ticked categories, and the size is
// its measure for "all are ticked".
const QStringList &PersonaEditorDraft::memoryCategories()
{
    static const QStringList all = {QStringLiteral("personal"),  QStringLiteral("preference"),
                                    QStringLiteral("lifestyle"), QStringLiteral("emotional"),
                                    QStringLiteral("technical"), QStringLiteral("work"),
                                    QStringLiteral("general")};
    return all;
}

// All categories start ticked, which buildRecord stores as no list at all.
PersonaEditorDraft PersonaEditorDraft::forNew()
{
    PersonaEditorDraft draft;
    const QStringList &all = memoryCategories();
    draft.sharedMemoryCategories = QSet<QString>(all.begin(), all.end());
    return draft;
}

// The provider is not read from the record but worked out from the voice fields, and the first
// match wins: with both an ElevenLabs and a Grok id the answer is "elevenlabs". For Kokoro a speed
// without a speaker is enough.
std::optional<QString> PersonaEditorDraft::inferVoiceProvider(const SystemPrompt &r)
{
    if (r.elevenLabsVoiceId && !r.elevenLabsVoiceId->isEmpty()) return QStringLiteral("elevenlabs");
    if (r.grokVoiceId && !r.grokVoiceId->isEmpty()) return QStringLiteral("grok");
    if (r.kokoroSpeakerId || r.kokoroSpeed) return QStringLiteral("kokoro");
    return std::nullopt;
}

PersonaEditorDraft PersonaEditorDraft::fromRecord(const SystemPrompt &r)
{
    // Starting from forNew matters for the categories: a record without a list keeps all of them
    // ticked, the reverse of how buildRecord writes "all".
    PersonaEditorDraft d = forNew();
    d.name = r.name;
    d.content = r.content;
    d.greeting = r.greeting.value_or(QString());
    d.boundModelIds = r.boundModelIds.value_or(QStringList());
    // The switch is derived from the list, so a record bound to no model opens with binding off.
    d.bindToModels = !d.boundModelIds.isEmpty();
    d.personaMode = r.isPersona();
    d.avatarPath = r.avatarPath;
    d.focusX = r.avatarFocusX;
    d.focusY = r.avatarFocusY;
    d.focusScale = r.avatarFocusScale;
    d.color = r.color;
    d.defaultModelId = r.defaultModelId;
    d.defaultProviderKind = r.defaultProviderKind;
    d.defaultCloudProviderId = r.defaultCloudProviderId;
    d.imageGenSeed = r.imageGenSeed;
    d.comfyUiWorkflowPath = r.comfyUiWorkflowPath;
    d.comfyUiWorkflowJson = r.comfyUiWorkflowJson;
    d.kokoroSpeakerId = r.kokoroSpeakerId;
    d.kokoroSpeed = r.kokoroSpeed;
    d.elevenLabsVoiceId = r.elevenLabsVoiceId;
    d.grokVoiceId = r.grokVoiceId;
    d.voiceProvider = inferVoiceProvider(r);
    d.shareMemories = r.shareMemories;
    d.memoryWriteScope = r.memoryWriteScope;
    d.useCustomParams = r.useCustomParams;
    d.customParams = r.customParams;
    if (r.sharedMemoryCategories)
        d.sharedMemoryCategories = QSet<QString>(r.sharedMemoryCategories->begin(), r.sharedMemoryCategories->end());
    return d;
}

namespace
{

// Passes the value on while its switch is on, else none, which the clear flags in buildRecord then
// turn into an erased field.
template <typename T> std::optional<T> draftIf(bool keep, const std::optional<T> &value)
{
    return keep ? value : std::nullopt;
}

} // namespace

SystemPrompt PersonaEditorDraft::buildRecord(const std::optional<SystemPrompt> &base, const Timestamp &saveTime) const
{
    const bool on = personaMode;
    const bool avatar = keepsAvatar();
    const QString trimmedGreeting = greeting.trimmed();
    const bool kokoro = on && voiceProvider == QLatin1String("kokoro");
    const bool eleven = on && voiceProvider == QLatin1String("elevenlabs");
    const bool grok = on && voiceProvider == QLatin1String("grok");

    // None stands for "no restriction", an empty list for "nothing ticked". With sharing on,
    // ticking "work" and "personal" gives ["personal", "work"], all seven give none, and no tick
    // gives an empty list. With sharing off the selection is not stored.
    std::optional<QStringList> categories;
    if (shareMemories && sharedMemoryCategories.size() < memoryCategories().size()) {
        QStringList ordered;
        for (const QString &key : memoryCategories())
            if (sharedMemoryCategories.contains(key)) ordered.append(key);
        categories = ordered;
    }
    // Custom parameters take effect only for a persona with a preferred model. The preset itself
    // is still written in persona mode, so it is kept while the flag is off.
    const bool useParams = on && defaultModelId && !defaultModelId->isEmpty() && useCustomParams;

    SystemPrompt::Changes c{
        .name = name.trimmed(),
        .content = content.trimmed(),
        .boundModelIds = draftIf(bindToModels, std::optional<QStringList>(boundModelIds)),
        .updatedAt = saveTime,
        .avatarPath = draftIf(avatar, avatarPath),
        .avatarFocusX = draftIf(avatar, focusX),
        .avatarFocusY = draftIf(avatar, focusY),
        .avatarFocusScale = draftIf(avatar, focusScale),
        .color = draftIf(on, color),
        .defaultModelId = draftIf(on, defaultModelId),
        .defaultProviderKind = draftIf(on, defaultProviderKind),
        .defaultCloudProviderId = draftIf(on, defaultCloudProviderId),
        .imageGenSeed = draftIf(on, imageGenSeed),
        .comfyUiWorkflowPath = draftIf(on, comfyUiWorkflowPath),
        .comfyUiWorkflowJson = draftIf(on, comfyUiWorkflowJson),
        .kokoroSpeakerId = draftIf(kokoro, kokoroSpeakerId),
        .kokoroSpeed = draftIf(kokoro, kokoroSpeed),
        .elevenLabsVoiceId = draftIf(eleven, elevenLabsVoiceId),
        .grokVoiceId = draftIf(grok, grokVoiceId),
        .shareMemories = shareMemories,
        .sharedMemoryCategories = categories,
        .memoryWriteScope = memoryWriteScope,
        .useCustomParams = useParams,
        .customParams = draftIf(on, customParams),
        .greeting = trimmedGreeting.isEmpty() ? std::nullopt : std::optional<QString>(trimmedGreeting),
    };
    // A field whose value is none is cleared.
    c.clearBoundModels = !c.boundModelIds;
    c.clearAvatar = !c.avatarPath;
    // The focus is cleared as a whole, and only when all three of its values are none.
    c.clearAvatarFocus = !c.avatarFocusX && !c.avatarFocusY && !c.avatarFocusScale;
    c.clearColor = !c.color;
    c.clearDefaultModel = !c.defaultModelId;
    c.clearDefaultProvider = !c.defaultProviderKind;
    c.clearDefaultCloudProvider = !c.defaultCloudProviderId;
    c.clearImageGenSeed = !c.imageGenSeed;
    c.clearComfyUiWorkflowPath = !c.comfyUiWorkflowPath;
    c.clearComfyUiWorkflowJson = !c.comfyUiWorkflowJson;
    c.clearKokoroSpeaker = !c.kokoroSpeakerId;
    c.clearKokoroSpeed = !c.kokoroSpeed;
    c.clearElevenLabsVoice = !c.elevenLabsVoiceId;
    c.clearGrokVoice = !c.grokVoiceId;
    c.clearSharedMemoryCategories = !c.sharedMemoryCategories;
    // The field is an optional inside an optional: the initialiser sets the outer one, so the
    // inner one has to be asked whether there is a preset.
    c.clearCustomParams = !*c.customParams;
    c.clearGreeting = !c.greeting;
    // The palette belongs to one picture, so it goes with a new path. Moving the focus on the same
    // picture keeps it.
    c.clearPalette = !avatar || !base || base->avatarPath != avatarPath;

    if (base) return base->copyWith(c);
    // A new record goes through the same copyWith as an edited one, so both follow the same rules
    // for values and clear flags.
    SystemPrompt fresh{.id = QStringLiteral("sp_") + QString::number(saveTime.millisecondsSinceEpoch()),
                       .createdAt = saveTime,
                       .updatedAt = saveTime};
    return fresh.copyWith(c);
}

bool PersonaEditorDraft::needsPalette(const std::optional<SystemPrompt> &base, const SystemPrompt &built) const
{
    if (!keepsAvatar()) return false;
    // Also true for an unchanged picture whose record has no primary colour, so a later save tries
    // again.
    return !base || base->avatarPath != avatarPath || !built.palettePrimary;
}

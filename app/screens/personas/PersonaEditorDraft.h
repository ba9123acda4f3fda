#pragma once

#include "models/MemoryScope.h"
#include "models/ParamPreset.h"
#include "models/SystemPrompt.h"
#include "utils/Timestamp.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The editor's working copy of one prompt or persona, and the record a save
// writes from it. Nothing reaches the stored record until the save.
struct PersonaEditorDraft {
    QString name;
    QString content;
    QString greeting;
    QStringList boundModelIds;
    bool bindToModels = false;
    bool personaMode = false;
    std::optional<QString> avatarPath;
    std::optional<double> focusX;
    std::optional<double> focusY;
    std::optional<double> focusScale;
    std::optional<qint64> color;
    std::optional<QString> defaultModelId;
    std::optional<QString> defaultProviderKind;
    std::optional<QString> defaultCloudProviderId;
    std::optional<qint64> imageGenSeed;
    std::optional<QString> comfyUiWorkflowPath;
    std::optional<QString> comfyUiWorkflowJson;
    std::optional<int> kokoroSpeakerId;
    std::optional<double> kokoroSpeed;
    std::optional<QString> elevenLabsVoiceId;
    std::optional<QString> grokVoiceId;
    std::optional<QString> voiceProvider; // "kokoro", "elevenlabs", "grok" or none
    bool shareMemories = true;
    MemoryScope memoryWriteScope = MemoryScope::global;
    bool useCustomParams = false;
    std::optional<ParamPreset> customParams;
    QSet<QString> sharedMemoryCategories;

    // The seven memory categories in their fixed order.
    static const QStringList &memoryCategories();
    static PersonaEditorDraft forNew();
    static PersonaEditorDraft fromRecord(const SystemPrompt &record);
    static std::optional<QString> inferVoiceProvider(const SystemPrompt &record);

    // The record a save writes at `saveTime`: a new one ("sp_<ms>") without a
    // base, else the base copied with every value and clear flag of the
    // draft. The palette is cleared here when the avatar went or changed;
    // needsPalette says whether it must then be computed.
    SystemPrompt buildRecord(const std::optional<SystemPrompt> &base, const Timestamp &saveTime) const;
    bool needsPalette(const std::optional<SystemPrompt> &base, const SystemPrompt &built) const;
    bool keepsAvatar() const { return personaMode && avatarPath && !avatarPath->isEmpty(); }

    bool operator==(const PersonaEditorDraft &) const = default;
};

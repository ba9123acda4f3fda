#pragma once

#include "screens/personas/PersonaEditorDraft.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <qcoro/qcorotask.h>

class SettingsProvider;
class ParamPresetDialogModel;
class ComfyUIService;
class ElevenLabsTtsService;
class GrokTtsService;

// The persona editor's state: the working copy of one prompt or persona (or
// a new one), the values its sections show, and the save. The record is
// written only by save(); closing the editor drops the working copy.
class PersonaEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(QString promptId READ promptId WRITE setPromptId NOTIFY draftChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY draftChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY draftChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY draftChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY draftChanged)
    Q_PROPERTY(QString greeting READ greeting WRITE setGreeting NOTIFY draftChanged)
    Q_PROPERTY(bool bindToModels READ bindToModels WRITE setBindToModels NOTIFY draftChanged)
    Q_PROPERTY(QStringList boundModelIds READ boundModelIds NOTIFY draftChanged)
    Q_PROPERTY(bool personaMode READ personaMode WRITE setPersonaMode NOTIFY draftChanged)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY draftChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY draftChanged)
    Q_PROPERTY(double focusX READ focusX NOTIFY draftChanged)
    Q_PROPERTY(double focusY READ focusY NOTIFY draftChanged)
    Q_PROPERTY(double focusScale READ focusScale NOTIFY draftChanged)
    Q_PROPERTY(bool hasColor READ hasColor NOTIFY draftChanged)
    Q_PROPERTY(QColor color READ color NOTIFY draftChanged)
    Q_PROPERTY(QString preferredModelSubtitle READ preferredModelSubtitle NOTIFY draftChanged)
    Q_PROPERTY(bool hasPreferredModel READ hasPreferredModel NOTIFY draftChanged)
    Q_PROPERTY(bool hasPreferredChoice READ hasPreferredChoice NOTIFY draftChanged)
    Q_PROPERTY(QString seedSubtitle READ seedSubtitle NOTIFY draftChanged)
    Q_PROPERTY(bool hasFixedSeed READ hasFixedSeed NOTIFY draftChanged)
    Q_PROPERTY(QString seedText READ seedText NOTIFY draftChanged)
    Q_PROPERTY(bool useCustomParams READ useCustomParams WRITE setUseCustomParams NOTIFY draftChanged)
    Q_PROPERTY(bool shareMemories READ shareMemories WRITE setShareMemories NOTIFY draftChanged)
    Q_PROPERTY(QStringList sharedCategories READ sharedCategories NOTIFY draftChanged)
    Q_PROPERTY(QString writeScope READ writeScope WRITE setWriteScope NOTIFY draftChanged)
    Q_PROPERTY(QVariantList bindableModels READ bindableModels NOTIFY modelsChanged)
    Q_PROPERTY(bool hasChatModels READ hasChatModels NOTIFY modelsChanged)
    Q_PROPERTY(QVariantList providerChoices READ providerChoices NOTIFY modelsChanged)
    Q_PROPERTY(QVariantList onDeviceModels READ onDeviceModels NOTIFY modelsChanged)
    Q_PROPERTY(QVariantList templates READ templates CONSTANT)
    Q_PROPERTY(QVariantList memoryCategoryChoices READ memoryCategoryChoices CONSTANT)
    Q_PROPERTY(QVariantList accentColors READ accentColors CONSTANT)
    Q_PROPERTY(ParamPresetDialogModel *paramsDialog READ paramsDialog CONSTANT)
    // The ComfyUI workflow card.
    Q_PROPERTY(QString workflowPath READ workflowPath NOTIFY workflowsChanged)
    Q_PROPERTY(QVariantList workflowChoices READ workflowChoices NOTIFY workflowsChanged)
    Q_PROPERTY(int workflowIndex READ workflowIndex NOTIFY workflowsChanged)
    Q_PROPERTY(QString workflowJson READ workflowJson WRITE setWorkflowJson NOTIFY workflowsChanged)
    Q_PROPERTY(bool workflowJsonEnabled READ workflowJsonEnabled NOTIFY workflowsChanged)
    Q_PROPERTY(QString workflowJsonHelp READ workflowJsonHelp NOTIFY workflowsChanged)
    Q_PROPERTY(bool showWorkflowJsonClear READ showWorkflowJsonClear NOTIFY workflowsChanged)
    Q_PROPERTY(QString workflowFooter READ workflowFooter NOTIFY workflowsChanged)
    Q_PROPERTY(bool refreshingWorkflows READ refreshingWorkflows NOTIFY refreshingWorkflowsChanged)
    // The voice section (persona mode).
    Q_PROPERTY(QString voiceProvider READ voiceProvider NOTIFY draftChanged)
    Q_PROPERTY(QString voiceProviderLabel READ voiceProviderLabel NOTIFY draftChanged)
    Q_PROPERTY(QString voiceProviderIcon READ voiceProviderIcon NOTIFY draftChanged)
    Q_PROPERTY(int kokoroSpeakerId READ kokoroSpeakerId NOTIFY draftChanged)
    Q_PROPERTY(QString kokoroSpeakerSubtitle READ kokoroSpeakerSubtitle NOTIFY draftChanged)
    Q_PROPERTY(bool hasKokoroSpeed READ hasKokoroSpeed NOTIFY draftChanged)
    Q_PROPERTY(QString kokoroSpeedSubtitle READ kokoroSpeedSubtitle NOTIFY draftChanged)
    Q_PROPERTY(double kokoroSpeedPosition READ kokoroSpeedPosition NOTIFY draftChanged)
    Q_PROPERTY(QVariantList kokoroSpeakers READ kokoroSpeakers CONSTANT)
    Q_PROPERTY(bool hasCloudVoice READ hasCloudVoice NOTIFY draftChanged)
    Q_PROPERTY(QString cloudVoiceId READ cloudVoiceId NOTIFY draftChanged)
    Q_PROPERTY(QString cloudVoiceSubtitle READ cloudVoiceSubtitle NOTIFY draftChanged)

public:
    explicit PersonaEditorModel(QObject *parent = nullptr);
    ~PersonaEditorModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QString promptId() const { return m_promptId; }
    // Loads the stored record with this id (empty: a new prompt) into a fresh working copy.
    void setPromptId(const QString &id);
    bool isEditing() const { return !m_promptId.isEmpty(); }
    bool dirty() const { return !(m_draft == m_initial); }
    bool saving() const { return m_saving; }
    const PersonaEditorDraft &draft() const { return m_draft; }

    QString name() const { return m_draft.name; }
    void setName(const QString &v);
    QString content() const { return m_draft.content; }
    void setContent(const QString &v);
    QString greeting() const { return m_draft.greeting; }
    void setGreeting(const QString &v);
    bool bindToModels() const { return m_draft.bindToModels; }
    void setBindToModels(bool v);
    QStringList boundModelIds() const { return m_draft.boundModelIds; }
    bool personaMode() const { return m_draft.personaMode; }
    void setPersonaMode(bool v);
    QString avatarPath() const { return m_draft.avatarPath.value_or(QString()); }
    QString avatarSource() const;
    double focusX() const;
    double focusY() const;
    double focusScale() const;
    bool hasColor() const { return m_draft.color.has_value(); }
    QColor color() const;
    QString preferredModelSubtitle() const;
    bool hasPreferredModel() const { return m_draft.defaultModelId && !m_draft.defaultModelId->isEmpty(); }
    bool hasPreferredChoice() const { return m_draft.defaultModelId || m_draft.defaultProviderKind; }
    QString seedSubtitle() const;
    bool hasFixedSeed() const { return m_draft.imageGenSeed && *m_draft.imageGenSeed != -1; }
    QString seedText() const { return hasFixedSeed() ? QString::number(*m_draft.imageGenSeed) : QString(); }
    bool useCustomParams() const { return m_draft.useCustomParams; }
    void setUseCustomParams(bool v);
    bool shareMemories() const { return m_draft.shareMemories; }
    void setShareMemories(bool v);
    QStringList sharedCategories() const;
    QString writeScope() const { return memoryScopeName(m_draft.memoryWriteScope); }
    void setWriteScope(const QString &scope);
    QVariantList bindableModels() const;
    bool hasChatModels() const;
    QVariantList providerChoices() const;
    QVariantList onDeviceModels() const;
    QVariantList templates() const;
    // The seven categories in their order, each with its shown label.
    QVariantList memoryCategoryChoices() const;
    QVariantList accentColors() const;
    ParamPresetDialogModel *paramsDialog() const { return m_paramsDialog; }

    // The drop-down entry that stands for the global workflow; never stored.
    static QString globalWorkflowValue() { return QStringLiteral("__persona_comfy_global__"); }
    QString workflowPath() const { return m_draft.comfyUiWorkflowPath.value_or(QString()); }
    // {value, label} rows: the global entry, the client's options, then the
    // stored path when no option offers it any more.
    QVariantList workflowChoices() const;
    int workflowIndex() const;
    QString workflowJson() const { return m_draft.comfyUiWorkflowJson.value_or(QString()); }
    // Blank text means none; any other text is kept exactly as typed.
    void setWorkflowJson(const QString &text);
    bool workflowJsonEnabled() const;
    QString workflowJsonHelp() const;
    bool showWorkflowJsonClear() const { return workflowJsonEnabled() && !workflowJson().isEmpty(); }
    QString workflowFooter() const;
    bool refreshingWorkflows() const { return m_refreshingWorkflows; }
    // The client whose options the card offers (the shared one unless a test gives its own).
    void setComfyService(ComfyUIService *service);

    Q_INVOKABLE void toggleBoundModel(const QString &id);
    Q_INVOKABLE void toggleCategory(const QString &key);
    Q_INVOKABLE void setColor(const QColor &color);
    Q_INVOKABLE void clearColor();
    Q_INVOKABLE void clearAvatar();
    // Copies a picked file into the documents folder and takes it with the
    // default focus; false when it could not be copied.
    Q_INVOKABLE bool takePickedAvatar(const QUrl &file);
    Q_INVOKABLE void setFocus(double x, double y, double scale);
    Q_INVOKABLE void applyTemplate(int index);
    // The seed dialog's "Set": blank or unparsable means random.
    Q_INVOKABLE void setSeedText(const QString &text);
    Q_INVOKABLE void clearSeed();
    Q_INVOKABLE void choosePreferredModel(const QString &providerKind, const QString &cloudProviderId,
                                          const QString &modelId);
    Q_INVOKABLE void clearPreferredModel();
    // The model ids a configured provider offers; the answer comes by providerModelsLoaded.
    Q_INVOKABLE void loadProviderModels(const QString &providerId);
    Q_INVOKABLE void openParamsDialog();
    // A drop-down value: a workflow path, or the global entry (stores none).
    Q_INVOKABLE void chooseWorkflow(const QString &value);
    Q_INVOKABLE void clearWorkflowPath() { chooseWorkflow(globalWorkflowValue()); }
    Q_INVOKABLE void clearWorkflowJson() { setWorkflowJson(QString()); }
    // Reloads the workflow options from the image server in effect; does
    // nothing without an address or while a reload runs. Errors are dropped:
    // the card shows what the client holds afterwards.
    Q_INVOKABLE void refreshWorkflows();
    QCoro::Task<void> refreshWorkflowsAwaited();
    Q_INVOKABLE void save();
    // The editor is gone: a pending save stores nothing.
    Q_INVOKABLE void close();
    // The editor is shown again (a fresh working copy comes from setPromptId).
    Q_INVOKABLE void reopen() { m_open = true; }

    // For tests: the save, awaited.
    QCoro::Task<bool> saveAwaited();

    // The voice section. The provider is "" (global settings), "kokoro",
    // "elevenlabs" or "grok"; values of the other providers stay in the working
    // copy but a save stores only the chosen provider's.
    QString voiceProvider() const { return m_draft.voiceProvider.value_or(QString()); }
    QString voiceProviderLabel() const;
    QString voiceProviderIcon() const;
    int kokoroSpeakerId() const { return m_draft.kokoroSpeakerId.value_or(-1); }
    QString kokoroSpeakerSubtitle() const;
    bool hasKokoroSpeed() const { return m_draft.kokoroSpeed.has_value(); }
    QString kokoroSpeedSubtitle() const;
    // The persona's speed, else the global one, within 0.5..2.0.
    double kokoroSpeedPosition() const;
    QVariantList kokoroSpeakers() const;
    bool hasCloudVoice() const { return !cloudVoiceId().isEmpty(); }
    QString cloudVoiceId() const;
    QString cloudVoiceSubtitle() const;
    // {id, label, icon, enabled, subtitle, checked} rows of the provider
    // sheet; the cloud entries need their key, read now.
    Q_INVOKABLE QVariantList voiceProviderChoices() const;
    Q_INVOKABLE void chooseVoiceProvider(const QString &id);
    // -1 removes the speaker.
    Q_INVOKABLE void chooseKokoroSpeaker(int id);
    // Stored at the nearest tenth within 0.5..2.0.
    Q_INVOKABLE void setKokoroSpeed(double speed);
    Q_INVOKABLE void clearKokoroSpeed();
    Q_INVOKABLE QString speedLabel(double speed) const;
    // The voice id of the current cloud provider; empty removes it.
    Q_INVOKABLE void chooseCloudVoice(const QString &id);
    // Loads the current cloud provider's voices; the rows come by
    // cloudVoicesReady, or a message when the account has none.
    Q_INVOKABLE void loadCloudVoices();
    QCoro::Task<void> loadCloudVoicesAwaited();
    // Tests give their own voice services.
    void setCloudVoiceServices(ElevenLabsTtsService *elevenLabs, GrokTtsService *grok);

Q_SIGNALS:
    void settingsProviderChanged();
    void draftChanged();
    void modelsChanged();
    void savingChanged();
    void saved();
    void workflowsChanged();
    void refreshingWorkflowsChanged();
    void message(const QString &text);
    // `error` empty on success; `ids` the chat models in the order received.
    void providerModelsLoaded(const QString &providerId, const QStringList &ids, const QString &error);
    // {id, name, subtitle, checked} rows: the global entry (id "") first.
    void cloudVoicesReady(const QString &provider, const QVariantList &rows);

private:
    void changeDraft(const std::function<void(PersonaEditorDraft &)> &edit);
    std::optional<SystemPrompt> storedRecord() const;
    ParamPreset basePreset() const;

    QPointer<SettingsProvider> m_settings;
    QString m_promptId;
    PersonaEditorDraft m_draft = PersonaEditorDraft::forNew();
    PersonaEditorDraft m_initial = PersonaEditorDraft::forNew();
    bool m_open = true;
    bool m_saving = false;
    ParamPresetDialogModel *m_paramsDialog = nullptr;
    ComfyUIService *m_comfy = nullptr;
    bool m_refreshingWorkflows = false;
    ElevenLabsTtsService *m_elevenLabs = nullptr;
    GrokTtsService *m_grok = nullptr;
};

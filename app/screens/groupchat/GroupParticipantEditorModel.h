#pragma once

#include "models/GroupChatParticipant.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <qcoro/qcorotask.h>

class GroupChatSetupModel;
class SettingsProvider;
class ElevenLabsTtsService;
class GrokTtsService;

// The editor of one group-chat member: name, avatar, back-end and model,
// prompt, accent colour, the three engines' voices and tool use. Every change
// is handed on at once (to the set-up's draft when editing one); there is no
// separate save. `result` gives the edited participant of a running chat.
class GroupParticipantEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider MEMBER m_settings NOTIFY changed)
    Q_PROPERTY(GroupChatSetupModel *setupModel MEMBER m_setup NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
    Q_PROPERTY(QString providerModelSubtitle READ providerModelSubtitle NOTIFY changed)
    Q_PROPERTY(QString providerKind READ providerKind NOTIFY changed)
    Q_PROPERTY(QString modelId READ modelId NOTIFY changed)
    Q_PROPERTY(QString cloudProviderId READ cloudProviderId NOTIFY changed)
    Q_PROPERTY(QString promptText READ promptText NOTIFY changed)
    Q_PROPERTY(QString promptSubtitle READ promptSubtitle NOTIFY changed)
    Q_PROPERTY(bool hasColor READ hasColor NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QVariantList swatches READ swatches CONSTANT)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY changed)
    Q_PROPERTY(int kokoroSpeakerId READ kokoroSpeakerId NOTIFY changed)
    Q_PROPERTY(QString kokoroSubtitle READ kokoroSubtitle NOTIFY changed)
    Q_PROPERTY(QVariantList kokoroSpeakers READ kokoroSpeakers CONSTANT)
    Q_PROPERTY(bool showElevenLabs READ showElevenLabs NOTIFY changed)
    Q_PROPERTY(QString elevenLabsSubtitle READ elevenLabsSubtitle NOTIFY changed)
    Q_PROPERTY(bool showGrok READ showGrok NOTIFY changed)
    Q_PROPERTY(QString grokSubtitle READ grokSubtitle NOTIFY changed)
    Q_PROPERTY(bool enableToolUse READ enableToolUse WRITE setEnableToolUse NOTIFY changed)

public:
    explicit GroupParticipantEditorModel(QObject *parent = nullptr);

    // Edits the set-up's row `index`; each change goes back into that row.
    Q_INVOKABLE void openFor(int index);
    // Edits a stored participant of a running chat.
    void edit(const GroupChatParticipant &participant);
    // The participant as the running chat stores it after the editor closed:
    // the old name kept when the field is blank, the kind resolved, and a new
    // LM Studio session when the model, back-end, persona or prompt changed.
    GroupChatParticipant result() const;
    const GroupChatParticipant &draft() const { return m_draft; }

    int index() const { return m_index; }
    QString displayName() const { return m_nameText; }
    void setDisplayName(const QString &text);
    QString providerModelSubtitle() const;
    QString providerKind() const { return m_draft.providerKind.value_or(QString()); }
    QString modelId() const { return m_draft.modelId; }
    QString cloudProviderId() const { return m_draft.cloudProviderId.value_or(QString()); }
    QString promptText() const { return m_draft.systemPrompt.value_or(QString()); }
    QString promptSubtitle() const;
    bool hasColor() const { return m_draft.color.has_value(); }
    QColor color() const;
    QVariantList swatches() const;
    QString avatarSource() const;
    int kokoroSpeakerId() const { return m_draft.kokoroSpeakerId.value_or(-1); }
    QString kokoroSubtitle() const;
    QVariantList kokoroSpeakers() const;
    bool showElevenLabs() const;
    QString elevenLabsSubtitle() const;
    bool showGrok() const;
    QString grokSubtitle() const;
    bool enableToolUse() const { return m_draft.enableToolUse; }
    void setEnableToolUse(bool on);

    Q_INVOKABLE void setProviderModel(const QString &providerKind, const QString &modelId,
                                      const QString &cloudProviderId);
    // Trimmed; blank means the default prompt.
    Q_INVOKABLE void setPrompt(const QString &text);
    Q_INVOKABLE void setColor(const QColor &color);
    // -1 is the global voice.
    Q_INVOKABLE void chooseKokoroSpeaker(int id);
    // Copies a picked picture into the documents folder; false when it could not.
    Q_INVOKABLE bool takePickedAvatar(const QUrl &file);
    // "elevenlabs" or "grok": the rows come by cloudVoicesReady, or a message.
    Q_INVOKABLE void loadCloudVoices(const QString &provider);
    QCoro::Task<void> loadCloudVoicesAwaited(QString provider);
    // Empty removes the voice.
    Q_INVOKABLE void chooseCloudVoice(const QString &provider, const QString &id);

    void setCloudVoiceServices(ElevenLabsTtsService *elevenLabs, GrokTtsService *grok);

Q_SIGNALS:
    void changed();
    void cloudVoicesReady(const QString &provider, const QVariantList &rows);
    void message(const QString &text);

private:
    void commit();

    QPointer<SettingsProvider> m_settings;
    QPointer<GroupChatSetupModel> m_setup;
    int m_index = -1;
    GroupChatParticipant m_original;
    GroupChatParticipant m_draft;
    QString m_nameText;
    ElevenLabsTtsService *m_elevenLabs = nullptr;
    GrokTtsService *m_grok = nullptr;
};

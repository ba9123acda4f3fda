#pragma once

#include "models/CloudApiProvider.h"
#include "models/GroupChatParticipant.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ChatProvider;
class SettingsProvider;

// The group chat set-up: the cast in speaking order (personas and bare
// models), how they take turns, the switches, the user's name and the scene;
// Start checks every participant's back-end and creates the chat.
class GroupChatSetupModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChatProvider *chatProvider MEMBER m_chat NOTIFY changed)
    Q_PROPERTY(SettingsProvider *settingsProvider MEMBER m_settings NOTIFY changed)
    Q_PROPERTY(QString folderId MEMBER m_folderId NOTIFY changed)
    // [{displayName, modelId, modelShort, providerKind, providerLabel, color, error}]
    Q_PROPERTY(QVariantList participants READ participantsList NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    // "3/5", or the hint to add at least two.
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    // Personas not yet in the cast: [{id, name, color}].
    Q_PROPERTY(QVariantList personas READ personasList NOTIFY changed)
    // 0 take turns, 1 talk when mentioned, 2 I choose who speaks.
    Q_PROPERTY(int talkStyle READ talkStyle WRITE applyTalkStyle NOTIFY changed)
    Q_PROPERTY(bool autoLoadUnload MEMBER m_autoLoadUnload NOTIFY changed)
    Q_PROPERTY(bool parallelStreaming MEMBER m_parallelStreaming NOTIFY changed)
    Q_PROPERTY(bool respondToUserOnly READ respondToUserOnly WRITE setRespondToUserOnly NOTIFY changed)
    Q_PROPERTY(QString userName MEMBER m_userName NOTIFY changed)
    Q_PROPERTY(QString scene MEMBER m_scene NOTIFY changed)
    // Back-ends a bare model can be added on: [{kind, label, cloudProviderId}].
    Q_PROPERTY(QVariantList providerChoices READ providerChoices NOTIFY changed)
    // Where the picker for a new bare model starts: the back-end the user set
    // up, with its configured provider when it is a cloud or local server kind.
    Q_PROPERTY(QString addPickerKind READ addPickerKind NOTIFY changed)
    Q_PROPERTY(QString addPickerCloudProviderId READ addPickerCloudProviderId NOTIFY changed)

public:
    enum TalkStyle { takeTurns = 0, talkWhenMentioned = 1, iChoose = 2 };
    Q_ENUM(TalkStyle)
    static constexpr int kMaxParticipants = 5;

    explicit GroupChatSetupModel(QObject *parent = nullptr);

    // One editable participant before the chat exists.
    struct Config {
        GroupChatParticipant draft; // id and order are given at Start
    };

    QVariantList participantsList() const;
    int count() const { return int(m_cast.size()); }
    bool canStart() const { return m_cast.size() >= 2; }
    bool canAdd() const { return m_cast.size() < kMaxParticipants; }
    QString countLine() const;
    QVariantList personasList() const;
    int talkStyle() const { return m_style; }
    void applyTalkStyle(int style);
    bool respondToUserOnly() const { return m_respondToUserOnly; }
    void setRespondToUserOnly(bool on);
    QVariantList providerChoices() const;
    QString addPickerKind() const;
    QString addPickerCloudProviderId() const;
    const QList<Config> &cast() const { return m_cast; }

    Q_INVOKABLE void addPersona(const QString &personaId);
    // A bare model chosen in the picker.
    Q_INVOKABLE void addModel(const QString &providerKind, const QString &modelId, const QString &cloudProviderId);
    Q_INVOKABLE void removeAt(int index);
    Q_INVOKABLE void moveUp(int index);
    Q_INVOKABLE void moveDown(int index);
    // The participant editor's save: the fields given replace the draft's; that row's message goes.
    Q_INVOKABLE void updateAt(int index, const QVariantMap &fields);
    // The participant editor's commit: the whole draft of that row.
    void replaceDraftAt(int index, const GroupChatParticipant &draft);
    Q_INVOKABLE void start();
    QCoro::Task<bool> startAsync();

    // "Name: message" per participant index; empty when every participant is ready.
    QHash<int, QString> validate(std::optional<bool> appleAvailable) const;
    static QString providerLabel(const std::optional<QString> &kind);

    // Tests: the time used for the new participants' ids.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void changed();
    // The chat was created and opened.
    void created(const QString &conversationId);
    // A transient message for the screen ("Fix the highlighted people before starting.").
    void notice(const QString &text);

private:
    QString resolveKind(const GroupChatParticipant &p) const;
    // A participant of a cloud or local server kind without a provider of its
    // own talks to the configured one of that kind (the active one first).
    std::optional<QString> providerIdForKind(const QString &kind) const;
    bool lmStudioHas(const QString &modelId) const;
    QList<CloudApiProvider> cloudProviders() const;

    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QString m_folderId;
    QList<Config> m_cast;
    QHash<int, QString> m_errors;
    int m_style = takeTurns;
    bool m_autoLoadUnload = false;
    bool m_parallelStreaming = false;
    bool m_respondToUserOnly = false;
    QString m_userName;
    QString m_scene;
    std::function<qint64()> m_clock;
};

#pragma once

#include "screens/groupchat/GroupParticipantEditorModel.h"
#include "utils/ChangeGate.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <tuple>

class ChatProvider;
class SettingsProvider;

// The group ask bar above the composer: the stop chip while the participants
// talk among themselves, and in "manual" mode one chip per participant that
// asks it to reply, with the nudge while nobody was named. It also says when
// the autonomous cycle paused at its reply cap.
class GroupAskBarModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY changed)
    Q_PROPERTY(SettingsProvider *settingsProvider MEMBER m_settings NOTIFY changed)
    // Whether the bar shows at all.
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    Q_PROPERTY(bool cycleRunning READ cycleRunning NOTIFY changed)
    Q_PROPERTY(bool nudgeVisible READ nudgeVisible NOTIFY changed)
    // [{id, name, initial, color, disabled, highlighted}] in speaking order.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)

public:
    explicit GroupAskBarModel(QObject *parent = nullptr);

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *chat);
    bool isVisible() const;
    bool cycleRunning() const;
    bool nudgeVisible() const;
    QVariantList chips() const;

    Q_INVOKABLE void ask(const QString &participantId);
    Q_INVOKABLE void stop();
    // A chip's long press: the editor takes that participant; false when it is gone.
    Q_INVOKABLE bool editParticipant(GroupParticipantEditorModel *editor, const QString &participantId);
    // The editor closed: its participant replaces the one of the same id and
    // the list is stored.
    Q_INVOKABLE void storeEdited(GroupParticipantEditorModel *editor);

Q_SIGNALS:
    void changed();

private:
    bool manualMode() const;
    void refresh();

    ChangeGate<std::tuple<bool, bool, bool, QVariantList>> m_shown; // visible, cycle, nudge, chips

    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_pausedConnection;
};

#pragma once

#include "screens/AppScreen.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class ChatProvider;
class ScreenServices;
class SettingsProvider;

// Starting a chat from the home screen, one start at a time: the settings are
// read again, the active back-end is checked (with a short connection check
// for a server that has no model list yet), a network back-end needs a chosen
// model, and only then the chat opens beside the list or as a page of its own.
// A persona chat selects the persona first and may carry a first message.
class HomeChatStart : public QObject
{
public:
    // What the screen lends a start and what a start asks of it.
    struct Screen {
        // Inside the desktop shell, where the chats are a tab of their own.
        const bool &embedded;
        const std::optional<QString> &openFolderId;
        // The conversation shown beside the list.
        const std::optional<QString> &shownId;
        std::function<bool()> isTwoColumn;
        // Opens an empty chat beside the list (two columns).
        std::function<QCoro::Task<>()> openNewChatBeside;
        // Shows the group chat setup beside the list (two columns).
        std::function<void()> showGroupSetupBeside;
        std::function<void(const QString &text)> showMessage;
        std::function<void()> creatingChanged;
        std::function<void()> connectingChanged;
        // A readiness dialog by kind; `text` is the message of "connectionFailed".
        std::function<void(const QString &kind, const QString &text)> readinessDialog;
        // The "Select model" sheet, answered with modelSheetClosed.
        std::function<void()> modelSheet;
        std::function<void(const QVariantMap &help)> setupHelp;
        std::function<void(AppScreen::Screen screen, const QString &argument)> screen;
        // One column: a new chat page (in the open folder, or none for "").
        std::function<void(const QString &folderId)> newChatPage;
    };

    HomeChatStart(const QPointer<SettingsProvider> &settings, const QPointer<ChatProvider> &chat,
                  const QPointer<ScreenServices> &services, Screen screen)
        : m_settings(settings), m_chat(chat), m_services(services), m_screen(std::move(screen))
    {
    }
    // A start waiting for the model sheet ends now, opening nothing.
    ~HomeChatStart() override;

    bool creatingChat() const { return m_creatingChat; }
    bool connecting() const { return m_connecting; }
    // An on-device back-end is chosen but no on-device model is ready.
    bool onDeviceNeedsModel() const;

    QCoro::Task<> newChat();
    QCoro::Task<> newGroupChat();
    // True when the active back-end can answer; otherwise asks for the
    // dialog that explains why and gives false.
    QCoro::Task<bool> ensureProviderReady();
    void showProviderNotReadyDialog();
    // The model sheet a start asked for was closed, with a pick or without.
    void modelSheetClosed(bool picked);
    // How long the quick connection check waits for the model list.
    void setConnectionCheckTimeout(int ms) { m_connectionCheckTimeoutMs = ms; }

    // Selects the persona (with its preferred back-end and model) and opens a
    // new chat with it; a first message is sent there as the user's first turn.
    QCoro::Task<> startPersonaChat(QString personaId, QString firstMessage);
    // The first message waiting for the new chat `conversationId` (for "" the
    // new chat page), handed over once.
    QString takeFirstMessage(const QString &conversationId);

private:
    // True for back-ends that need no model and when a model is selected;
    // otherwise asks for the model sheet and gives true only when the user
    // picked a model there.
    QCoro::Task<bool> ensureModelSelected();
    QCoro::Task<bool> quickCheckConnection();
    void setCreating(bool creating);

    const QPointer<SettingsProvider> &m_settings;
    const QPointer<ChatProvider> &m_chat;
    const QPointer<ScreenServices> &m_services;
    Screen m_screen;
    bool m_creatingChat = false;
    bool m_connecting = false;
    int m_connectionCheckTimeoutMs = 6000;
    // The answer a start waits for from the model sheet.
    QPointer<QObject> m_modelSheetAnswer;
    // Set once the destructor runs: a start it ends touches nothing more.
    bool m_goingAway = false;
    // The first message of a persona chat being opened: the conversation ("" for a new page) and the text.
    std::optional<std::pair<QString, QString>> m_firstMessage;
};

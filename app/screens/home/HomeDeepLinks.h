#pragma once

#include "screens/AppScreen.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class ChatProvider;
class DeepLinkService;
class FolderProvider;
class HomeChatStart;
class SettingsProvider;

// App actions that arrive as links: the home screen is their only listener. A
// link that would switch the persona (and with it the provider and model) or
// run a shortcut comes from outside the app, so it waits for the user's yes.
class HomeDeepLinks : public QObject
{
public:
    // What the screen lends the links and what a link asks of it.
    struct Screen {
        // Inside the desktop shell, where the chats are a tab of their own.
        const bool &embedded;
        std::function<void(const QString &conversationId)> openChat;
        // The folders view with that folder open.
        std::function<void(const QString &folderId)> showFolder;
        std::function<void(AppScreen::Screen screen, const QString &argument)> screen;
        // `kind` is "persona" or "shortcut", `detail` what it names.
        std::function<void(const QString &kind, const QString &detail)> askToConfirm;
    };

    HomeDeepLinks(const QPointer<ChatProvider> &chat, const QPointer<SettingsProvider> &settings,
                  const QPointer<FolderProvider> &folders, HomeChatStart &start, Screen screen)
        : m_chat(chat), m_settings(settings), m_folders(folders), m_start(start), m_screen(std::move(screen))
    {
    }
    ~HomeDeepLinks() override { stop(); }

    // Takes over the action waiting from the app's launch, then listens to
    // `links`. Listening is what counts: without a service it listens to the
    // one a later call hands in.
    void listen(DeepLinkService *links);
    void stop();
    bool listening() const { return m_listening; }

    void handle(int action, const QString &argument, bool hasArgument);
    // The user's answer to the link waiting for it.
    void confirm(bool accepted);

private:
    const QPointer<ChatProvider> &m_chat;
    const QPointer<SettingsProvider> &m_settings;
    const QPointer<FolderProvider> &m_folders;
    HomeChatStart &m_start;
    Screen m_screen;
    QPointer<DeepLinkService> m_source;
    bool m_listening = false;
    // The link action waiting for the user's answer.
    std::optional<std::pair<int, QString>> m_toConfirm;
};

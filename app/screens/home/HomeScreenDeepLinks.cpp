// App actions that arrive as links: the home screen is their only listener. A
// link that would switch the persona (and with it the provider and model) or
// run a shortcut comes from outside the app, so it waits for the user's yes.
#include "models/SystemPrompt.h"
#include "providers/FolderProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "screens/home/HomeScreenModel.h"
#include "services/deeplink/DeepLinkService.h"

#include <QTimer>

void HomeScreenModel::listenForDeepLinks()
{
    if (m_listening) return;
    // Listening is what counts, so a later hand-over of services listens there.
    m_listening = true;
    if (!m_services || !m_services->deepLinks) return;
    DeepLinkService &links = *m_services->deepLinks;
    if (const std::optional<DeepLinkActionEvent> pending = links.pendingAction()) {
        // Carried out once: cleared at once, run shortly after start-up.
        links.clearPendingAction();
        const DeepLinkActionEvent event = *pending;
        QPointer<HomeScreenModel> self(this);
        QTimer::singleShot(300, this, [self, event] {
            if (self)
                self->handleDeepLinkAction(int(event.action), event.argument.value_or(QString()),
                                           event.argument.has_value());
        });
    }
    connect(&links, &DeepLinkService::action, this, &HomeScreenModel::handleDeepLinkAction);
    links.setListening(true);
    m_linkSource = &links;
}

void HomeScreenModel::stopListeningForDeepLinks()
{
    m_listening = false;
    if (!m_linkSource) return;
    disconnect(m_linkSource, &DeepLinkService::action, this, &HomeScreenModel::handleDeepLinkAction);
    m_linkSource->setListening(false);
    m_linkSource.clear();
}

void HomeScreenModel::handleDeepLinkAction(int action, const QString &argument, bool hasArgument)
{
    const std::optional<QString> arg = hasArgument ? std::optional<QString>(argument) : std::nullopt;
    // Inside the desktop shell the chats are a tab of their own: a link that
    // shows a chat or a folder brings it to the front (it may be behind Settings).
    const auto showChats = [this] {
        if (m_embedded) Q_EMIT screenRequested(AppScreen::Chats, QString());
    };
    switch (DeepLinkAction(action)) {
    case DeepLinkAction::newChat:
    case DeepLinkAction::newChatWithCamera: // no camera on this platform: a plain new chat
        showChats();
        newChat();
        return;
    case DeepLinkAction::openChat:
        if (!arg || !m_chat || !m_chat->conversationById(*arg)) return;
        showChats();
        openChat(*arg);
        return;
    case DeepLinkAction::openFolder: {
        if (!arg || !m_folders) return;
        for (const ChatFolder &folder : m_folders->folders()) {
            if (folder.id != *arg) continue;
            showChats();
            setState([&] {
                if (m_openFolderId != *arg) clearSelection();
                m_showFoldersView = true;
                m_openFolderId = *arg;
            });
            return;
        }
        return;
    }
    case DeepLinkAction::startPersonaChat: {
        if (!arg || !m_settings) return;
        for (const SystemPrompt &p : m_settings->settings().savedSystemPrompts.value_or(QList<SystemPrompt>{})) {
            if (p.id != *arg) continue;
            m_linkToConfirm = std::make_pair(action, *arg);
            Q_EMIT deepLinkConfirmRequested(QStringLiteral("persona"), p.name);
            return;
        }
        return;
    }
    case DeepLinkAction::openNewsWidget:
        Q_EMIT screenRequested(AppScreen::News, QString());
        return;
    case DeepLinkAction::runShortcut:
        if (!arg) return;
        m_linkToConfirm = std::make_pair(action, *arg);
        Q_EMIT deepLinkConfirmRequested(QStringLiteral("shortcut"), *arg);
        return;
    }
}

void HomeScreenModel::confirmDeepLink(bool accepted)
{
    const std::optional<std::pair<int, QString>> link = std::exchange(m_linkToConfirm, std::nullopt);
    if (!accepted || !link) return;
    if (DeepLinkAction(link->first) == DeepLinkAction::startPersonaChat)
        startPersonaChatAsync(link->second);
    else if (DeepLinkAction(link->first) == DeepLinkAction::runShortcut)
        Q_EMIT screenRequested(AppScreen::Shortcut, link->second);
}

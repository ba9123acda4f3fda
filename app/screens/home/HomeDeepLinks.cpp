/*
 * Turns link actions into calls on the screen or on the chat start. Live actions from the service
 * and the one left from launch both end in handle(), which carries out harmless navigation at
 * once. Persona and shortcut links are parked in m_toConfirm until confirm() brings the answer.
 */
#include "screens/home/HomeDeepLinks.h"

#include "models/ChatFolder.h"
#include "models/SystemPrompt.h"
#include "providers/FolderProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/home/HomeChatStart.h"
#include "services/deeplink/DeepLinkService.h"

#include <QTimer>

// A repeated call does nothing until stop() has lowered the flag, so the signal is not connected
// twice.
void HomeDeepLinks::listen(DeepLinkService *links)
{
    if (m_listening) return;
    // Listening is what counts, so a later hand-over of services listens there.
    m_listening = true;
    if (!links) return;
    if (const std::optional<DeepLinkActionEvent> pending = links->pendingAction()) {
        // Carried out once: cleared at once, run shortly after start-up.
        links->clearPendingAction();
        const DeepLinkActionEvent event = *pending;
        QPointer<HomeDeepLinks> self(this);
        QTimer::singleShot(300, this, [self, event] {
            // The optional argument is split into a text and a flag, the form handle() takes, so
            // that an empty argument stays distinct from none.
            if (self) self->handle(int(event.action), event.argument.value_or(QString()), event.argument.has_value());
        });
    }
    connect(links, &DeepLinkService::action, this, &HomeDeepLinks::handle);
    links->setListening(true);
    m_source = links;
}

// Also run by the destructor. Without a source, or when the service is already destroyed, only the
// flag is reset.
void HomeDeepLinks::stop()
{
    m_listening = false;
    if (!m_source) return;
    disconnect(m_source, &DeepLinkService::action, this, &HomeDeepLinks::handle);
    m_source->setListening(false);
    m_source.clear();
}

void HomeDeepLinks::handle(int action, const QString &argument, bool hasArgument)
{
    const std::optional<QString> arg = hasArgument ? std::optional<QString>(argument) : std::nullopt;
    // Inside the desktop shell the chats are a tab of their own: a link that
    // shows a chat or a folder brings it to the front (it may be behind Settings).
    const auto showChats = [this] {
        if (m_screen.embedded) m_screen.screen(AppScreen::Chats, QString());
    };
    // A number that matches no case does nothing.
    switch (DeepLinkAction(action)) {
    case DeepLinkAction::newChat:
    case DeepLinkAction::newChatWithCamera: // no camera on this platform: a plain new chat
        showChats();
        m_start.newChat();
        return;
    case DeepLinkAction::openChat:
        // The chat is looked up before the tab is brought forward, so a link to an unknown
        // conversation changes nothing on screen.
        if (!arg || !m_chat || !m_chat->conversationById(*arg)) return;
        showChats();
        m_screen.openChat(*arg);
        return;
    case DeepLinkAction::openFolder: {
        if (!arg || !m_folders) return;
        for (const ChatFolder &folder : m_folders->folders()) {
            if (folder.id != *arg) continue;
            showChats();
            m_screen.showFolder(*arg);
            return;
        }
        return;
    }
    case DeepLinkAction::startPersonaChat: {
        if (!arg || !m_settings) return;
        for (const SystemPrompt &p : m_settings->settings().savedSystemPrompts.value_or(QList<SystemPrompt>{})) {
            if (p.id != *arg) continue;
            // Only one link can wait: a newer one replaces an unanswered one. The id is kept for
            // the start, while the user is shown the name.
            m_toConfirm = std::make_pair(action, *arg);
            m_screen.askToConfirm(QStringLiteral("persona"), p.name);
            return;
        }
        return;
    }
    case DeepLinkAction::openNewsWidget:
        m_screen.screen(AppScreen::News, QString());
        return;
    case DeepLinkAction::runShortcut:
        if (!arg) return;
        m_toConfirm = std::make_pair(action, *arg);
        m_screen.askToConfirm(QStringLiteral("shortcut"), *arg);
        return;
    }
}

void HomeDeepLinks::confirm(bool accepted)
{
    // Taken out before anything else, so a link is used once and a refusal drops it as well. An
    // answer with no link waiting has no effect.
    const std::optional<std::pair<int, QString>> link = std::exchange(m_toConfirm, std::nullopt);
    if (!accepted || !link) return;
    // The persona chat starts with an empty first message, so nothing is sent on the user's
    // behalf.
    if (DeepLinkAction(link->first) == DeepLinkAction::startPersonaChat)
        m_start.startPersonaChat(link->second, QString());
    else if (DeepLinkAction(link->first) == DeepLinkAction::runShortcut)
        m_screen.screen(AppScreen::Shortcut, link->second);
}

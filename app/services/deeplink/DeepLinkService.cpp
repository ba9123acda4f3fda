/*
 * Turns short texts from the host, a word with an optional argument after a colon, into actions
 * and routes them to the user interface. A parsed action goes out as a signal while someone
 * listens; otherwise it waits in a single pending slot until it is taken or replaced. The launch
 * action is fetched once the channel handler is in place, so actions sent during that request are
 * handled too.
 */
#include "services/deeplink/DeepLinkService.h"

#include "services/channels/MethodChannel.h"

#include <QQmlEngine>

QString DeepLinkActionEvent::actionName(DeepLinkAction action)
{
    switch (action) {
    case DeepLinkAction::newChat:
        return QStringLiteral("newChat");
    case DeepLinkAction::newChatWithCamera:
        return QStringLiteral("newChatWithCamera");
    case DeepLinkAction::openChat:
        return QStringLiteral("openChat");
    case DeepLinkAction::openFolder:
        return QStringLiteral("openFolder");
    case DeepLinkAction::startPersonaChat:
        return QStringLiteral("startPersonaChat");
    case DeepLinkAction::openNewsWidget:
        return QStringLiteral("openNewsWidget");
    case DeepLinkAction::runShortcut:
        break;
    }
    return QStringLiteral("runShortcut");
}

// An empty argument still counts as one: openChat with an empty text gives "openChat:", without an
// argument "DeepLinkAction.openChat".
QString DeepLinkActionEvent::toString() const
{
    if (argument) return actionName(action) + QLatin1Char(':') + *argument;
    return QStringLiteral("DeepLinkAction.") + actionName(action);
}

DeepLinkService &DeepLinkService::instance()
{
    // Allocated and not deleted, so no destructor runs during static destruction at exit.
    static DeepLinkService *self = new DeepLinkService;
    return *self;
}

DeepLinkService *DeepLinkService::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would own the singleton and delete it together with itself,
    // while C++ callers still use it.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

// Splits at the first colon only: "openChat:a:b" gives the argument "a:b", "openChat:" an empty
// one and "openChat" none. Words match case-sensitively and differ in part from actionName, as
// "personaChat" does from "startPersonaChat".
std::optional<DeepLinkActionEvent> DeepLinkService::parseAction(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString word = colon < 0 ? text : text.left(colon);
    std::optional<QString> argument;
    if (colon >= 0) argument = text.mid(colon + 1);
    static const QList<QPair<QString, DeepLinkAction>> words{
        {QStringLiteral("newChat"), DeepLinkAction::newChat},
        {QStringLiteral("newChatWithCamera"), DeepLinkAction::newChatWithCamera},
        {QStringLiteral("openChat"), DeepLinkAction::openChat},
        {QStringLiteral("openFolder"), DeepLinkAction::openFolder},
        {QStringLiteral("personaChat"), DeepLinkAction::startPersonaChat},
        {QStringLiteral("openNews"), DeepLinkAction::openNewsWidget},
        {QStringLiteral("shortcut"), DeepLinkAction::runShortcut}};
    for (const auto &[name, action] : words) {
        if (name == word) return DeepLinkActionEvent{action, argument};
    }
    return std::nullopt;
}

QCoro::Task<void> DeepLinkService::initialize()
{
    const MethodChannel channel(channelName, ChannelSide::App);
    if (!m_handlerInstalled) {
        // A second call skips the installation but still asks for the launch action.
        m_handlerInstalled = true;
        channel.setMethodCallHandler([this](const MethodCall &call, MethodChannel::Reply reply) {
            if (call.method != QLatin1String("handleAction")) {
                reply(MethodResult::success());
                return;
            }
            if (call.arguments.typeId() != QMetaType::QString) {
                reply(MethodResult::error(QStringLiteral("bad-argument"), QStringLiteral("handleAction takes a text")));
                return;
            }
            // Text with an unknown word is dropped, yet the host still gets a success reply.
            if (auto event = parseAction(call.arguments.toString())) deliver(*event);
            reply(MethodResult::success());
        });
    }
    const MethodResult result = co_await channel.invokeMethod(QStringLiteral("getInitialAction"));
    if (result.isSuccess() && result.value.typeId() == QMetaType::QString) {
        // Goes straight to the pending slot, even when a listener exists, and replaces what is
        // there.
        if (auto event = parseAction(result.value.toString())) m_pending = event;
    }
}

void DeepLinkService::deliver(const DeepLinkActionEvent &event)
{
    if (hasListener()) {
        // The signal cannot carry an optional, so the last flag tells a missing argument from an
        // empty one.
        Q_EMIT action(int(event.action), event.argument.value_or(QString()), event.argument.has_value());
    } else {
        m_pending = event;
    }
}

void DeepLinkService::dispatch()
{
    deliver(DeepLinkActionEvent{DeepLinkAction::newChat, std::nullopt});
}

void DeepLinkService::resetForTests()
{
    // m_handlerInstalled stays set because the channel handler is not removed here.
    m_pending.reset();
    m_listeners = 0;
}

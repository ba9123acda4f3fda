#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class QJSEngine;
class QQmlEngine;

enum class DeepLinkAction {
    newChat,
    newChatWithCamera,
    openChat,
    openFolder,
    startPersonaChat,
    openNewsWidget,
    runShortcut
};

struct DeepLinkActionEvent {
    DeepLinkAction action;
    std::optional<QString> argument;
    QString toString() const;
    static QString actionName(DeepLinkAction action);
    bool operator==(const DeepLinkActionEvent &) const = default;
};

// Receives app actions from the host ("net.zelqor.parvel/deeplink") and keeps
// the latest one nobody listened to until the home screen takes it.
class DeepLinkService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static inline const QString channelName = QStringLiteral("net.zelqor.parvel/deeplink");

    static DeepLinkService &instance();
    static DeepLinkService *create(QQmlEngine *, QJSEngine *);

    // Installs the channel handler and asks the host for the launch action; never fails.
    QCoro::Task<void> initialize();

    const std::optional<DeepLinkActionEvent> &pendingAction() const { return m_pending; }
    void clearPendingAction() { m_pending.reset(); }
    Q_INVOKABLE void dispatch();

    static std::optional<DeepLinkActionEvent> parseAction(const QString &text);

    // Delivery goes to the stream when someone listens, else to the pending slot.
    void setListening(bool listening) { m_listeners += listening ? 1 : -1; }
    bool hasListener() const { return m_listeners > 0; }

    void resetForTests();

Q_SIGNALS:
    void action(int action, const QString &argument, bool hasArgument);

private:
    DeepLinkService() = default;
    void deliver(const DeepLinkActionEvent &event);

    std::optional<DeepLinkActionEvent> m_pending;
    int m_listeners = 0;
    bool m_handlerInstalled = false;
};

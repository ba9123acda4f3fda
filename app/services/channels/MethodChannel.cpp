#include "services/channels/MethodChannel.h"

#include "services/channels/ChannelMessenger.h"
#include "utils/NextSignal.h"

#include <qcoro/qcorotask.h>

QString MethodResult::failureText() const
{
    switch (kind) {
    case Kind::Error:
        return errorMessage.isEmpty() ? errorCode : errorCode + QStringLiteral(": ") + errorMessage;
    case Kind::NotImplemented:
        return QStringLiteral("not implemented");
    case Kind::NoHandler:
        return QStringLiteral("no handler");
    case Kind::Success:
        break;
    }
    return {};
}

MethodChannel::MethodChannel(QString name, ChannelSide side, ChannelMessenger *messenger)
    : m_name(std::move(name)), m_side(side), m_messenger(messenger ? messenger : &ChannelMessenger::instance())
{
}

void MethodChannel::setMethodCallHandler(Handler handler) const
{
    if (m_messenger) {
        m_messenger->setMethodHandler(m_side, m_name, std::move(handler));
    }
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &arguments, Reply onResult) const
{
    if (!m_messenger) {
        if (onResult) onResult(MethodResult::noHandler());
        return;
    }
    m_messenger->send(m_side, m_name, MethodCall{method, arguments}, std::move(onResult));
}

namespace
{
// Carries one result from the callback form into an awaitable signal.
class ResultRelay : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void done();
};
} // namespace

QCoro::Task<MethodResult> MethodChannel::invokeMethod(const QString &method, const QVariant &arguments) const
{
    auto relay = std::make_unique<ResultRelay>();
    auto result = std::make_shared<std::optional<MethodResult>>();
    QPointer<ResultRelay> guard = relay.get();
    invokeMethod(method, arguments, [guard, result](MethodResult r) {
        *result = std::move(r);
        if (guard) Q_EMIT guard->done();
    });
    co_await NextSignal(relay.get(), &ResultRelay::done);
    co_return result->value_or(MethodResult::noHandler());
}

#include "MethodChannel.moc"

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

#include <qcoro/qcorotask.h>

// The two ends of the named channels between the App and the host executable.
// Both live in one process; values cross as QVariant copies of plain values
// (null, bool, numbers, strings, lists, string-keyed maps) and every delivery is
// queued, so neither side ever runs inside the other's call stack.
enum class ChannelSide { App, Host };

struct MethodCall {
    QString method;
    QVariant arguments;
};

struct MethodResult {
    enum class Kind {
        Success,
        Error,
        NotImplemented, // the handler does not know the method
        NoHandler,      // nobody listens on the channel at the other end
    };
    Kind kind = Kind::Success;
    QVariant value;
    QString errorCode;
    QString errorMessage;
    QVariant errorDetails;

    static MethodResult success(QVariant value = {}) { return {Kind::Success, std::move(value), {}, {}, {}}; }
    static MethodResult error(QString code, QString message = {}, QVariant details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodResult notImplemented() { return {Kind::NotImplemented, {}, {}, {}, {}}; }
    static MethodResult noHandler() { return {Kind::NoHandler, {}, {}, {}, {}}; }

    bool isSuccess() const { return kind == Kind::Success; }
    // Why a call failed, for a log line: "CODE: message", "not implemented" or
    // "no handler"; empty for a success.
    QString failureText() const;
};

class ChannelMessenger;

// One end of a method channel. A handler receives calls sent from the other side
// and answers exactly once through the reply callback (later is fine).
class MethodChannel
{
public:
    using Reply = std::function<void(MethodResult)>;
    using Handler = std::function<void(const MethodCall &call, Reply reply)>;

    MethodChannel(QString name, ChannelSide side, ChannelMessenger *messenger = nullptr);

    const QString &name() const { return m_name; }
    ChannelSide side() const { return m_side; }

    // Replaces this side's handler; an empty handler removes it.
    void setMethodCallHandler(Handler handler) const;

    // Sends to the other side; the callback runs on the event loop, never inline.
    void invokeMethod(const QString &method, const QVariant &arguments, Reply onResult) const;
    QCoro::Task<MethodResult> invokeMethod(const QString &method, const QVariant &arguments = {}) const;

private:
    QString m_name;
    ChannelSide m_side;
    QPointer<ChannelMessenger> m_messenger;
};

/*
 * Asks the host for speech recognition over a method channel and receives what it hears over an
 * event channel. startListening() passes two gates, availability and permission, before it
 * subscribes; from then on the host's events run through handleEvent(), which hands recognised
 * text to the caller's callback and turns the rest into signals. stopListening() and
 * cancelListening() differ in the method name sent to the host and share the teardown in
 * endCall(). m_listening links the two ends: it records whether a subscription is there to be
 * cancelled.
 */
#include "services/speech/MacSystemSttService.h"

#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"

#include <QPointer>
#include <QVariantMap>

MacSystemSttService &MacSystemSttService::instance()
{
    static MacSystemSttService service;
    return service;
}

MacSystemSttService::MacSystemSttService(ChannelMessenger *messenger, QObject *parent)
    : QObject(parent), m_messenger(messenger)
{
}

QCoro::Task<bool> MacSystemSttService::isAvailable()
{
    // A stored false answers as finally as a stored true: once the host has replied, it is not
    // asked again by this object.
    if (m_available) co_return *m_available;
    QPointer<MacSystemSttService> self(this);
    const MethodChannel channel(QString::fromLatin1(kMethodChannel), ChannelSide::App, m_messenger);
    const MethodResult result = co_await channel.invokeMethod(QStringLiteral("isAvailable"));
    if (!self || !result.isSuccess()) co_return false; // asked again next time
    // A successful reply that is not a bool counts as unavailable, and that verdict is cached too.
    const bool available = result.value.typeId() == QMetaType::Bool && result.value.toBool();
    m_available = available;
    co_return available;
}

QCoro::Task<QString> MacSystemSttService::statusCall(const QString &method)
{
    const MethodChannel channel(QString::fromLatin1(kMethodChannel), ChannelSide::App, m_messenger);
    const MethodResult result = co_await channel.invokeMethod(method);
    // A failed call and a reply of another type both become "unknown", which startListening()
    // treats like a refusal.
    if (!result.isSuccess() || result.value.typeId() != QMetaType::QString) co_return QStringLiteral("unknown");
    co_return result.value.toString();
}

QCoro::Task<QString> MacSystemSttService::authStatus()
{
    return statusCall(QStringLiteral("authStatus"));
}

QCoro::Task<QString> MacSystemSttService::requestAuthorization()
{
    return statusCall(QStringLiteral("requestAuth"));
}

void MacSystemSttService::handleEvent(const QVariant &event, const ResultCallback &onResult)
{
    if (event.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap map = event.toMap();
    const QString kind = map.value(QStringLiteral("event")).toString();
    if (kind == u"result") {
        const QVariant text = map.value(QStringLiteral("text"));
        const QVariant isFinal = map.value(QStringLiteral("isFinal"));
        // isFinal must be a real bool: the string "true" or the number 1 leaves the result marked
        // as not final. A missing text arrives as an empty string.
        if (onResult)
            onResult(
                {text.isNull() ? QString() : text.toString(), isFinal.typeId() == QMetaType::Bool && isFinal.toBool()});
    } else if (kind == u"status") {
        const QVariant value = map.value(QStringLiteral("status"));
        Q_EMIT status(value.isNull() ? QString() : value.toString());
    } else if (kind == u"level") {
        const QVariant value = map.value(QStringLiteral("level"));
        bool ok = false;
        const double level = value.toDouble(&ok);
        // A level that cannot be read as a number is reported as silence, so "0.4" gives 0.4 and
        // "loud" gives 0.0.
        Q_EMIT soundLevel(ok ? level : 0.0);
    } else if (kind == u"error") {
        const QVariant value = map.value(QStringLiteral("message"));
        Q_EMIT error(value.isNull() || value.toString().isEmpty() ? QStringLiteral("speech_error") : value.toString());
    }
}

QCoro::Task<bool> MacSystemSttService::startListening(QString locale, ResultCallback onResult)
{
    // The object can be destroyed during any of the waits below, so self is tested before members
    // are used again.
    QPointer<MacSystemSttService> self(this);
    if (!co_await isAvailable()) co_return false;
    QString auth = co_await authStatus();
    if (!self) co_return false;
    // The user is asked just when no decision exists yet; an earlier refusal ends the call without
    // a new request.
    if (auth == u"notDetermined") auth = co_await requestAuthorization();
    if (!self || auth != u"authorized") co_return false;
    QVariantMap arguments;
    arguments.insert(QStringLiteral("localeId"), locale);
    arguments.insert(QStringLiteral("onDevice"), true);
    const EventChannel events(QString::fromLatin1(kEventChannel), ChannelSide::App, m_messenger);
    // A repeated start replaces the subscription, so the earlier callback is let go before the new
    // one is registered.
    if (m_listening) events.cancel();
    m_listening = events.listen(
        arguments,
        [self, onResult](const QVariant &event) {
            if (self) self->handleEvent(event, onResult);
        },
        [self](const QString &code, const QString &message, const QVariant &) {
            if (self) Q_EMIT self->error(message.isEmpty() ? code : message);
        });
    co_return true;
}

QCoro::Task<void> MacSystemSttService::endCall(const QString &method)
{
    QPointer<MacSystemSttService> self(this);
    const MethodChannel channel(QString::fromLatin1(kMethodChannel), ChannelSide::App, m_messenger);
    co_await channel.invokeMethod(method);
    if (!self) co_return;
    // The subscription outlasts the host's reply, so a result sent while the host is stopping
    // still reaches the callback. It is cancelled whether or not the call succeeded.
    if (m_listening) EventChannel(QString::fromLatin1(kEventChannel), ChannelSide::App, m_messenger).cancel();
    m_listening = false;
}

QCoro::Task<void> MacSystemSttService::stopListening()
{
    return endCall(QStringLiteral("stop"));
}

QCoro::Task<void> MacSystemSttService::cancelListening()
{
    return endCall(QStringLiteral("cancel"));
}

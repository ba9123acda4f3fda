#pragma once

#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>
#include <QVariant>

#include <memory>

// Listens on a host stream the way the App does and writes each event down:
// "text:…" for a text, "error:code:message", "map:…" for a map (its values
// joined) and "end" for the end-of-stream marker.
struct BridgeStreamRecord {
    QStringList events;
    bool ended() const { return events.contains(QStringLiteral("end")); }
};

inline std::shared_ptr<BridgeStreamRecord> listenToHost(const QString &channel, const QVariant &arguments)
{
    auto record = std::make_shared<BridgeStreamRecord>();
    EventChannel(channel, ChannelSide::App)
        .listen(
            arguments,
            [record](const QVariant &event) {
                if (event.typeId() == QMetaType::QVariantMap) {
                    const QVariantMap map = event.toMap();
                    QStringList parts;
                    for (auto it = map.cbegin(); it != map.cend(); ++it)
                        parts << it.key() + QLatin1Char('=') +
                                     (it.value().typeId() == QMetaType::Double
                                          ? QString::number(it.value().toDouble(), 'g', 4)
                                          : it.value().toString());
                    record->events << QStringLiteral("map:") + parts.join(QLatin1Char(','));
                } else {
                    record->events << QStringLiteral("text:") + event.toString();
                }
            },
            [record](const QString &code, const QString &message, const QVariant &) {
                record->events << QStringLiteral("error:") + code + QLatin1Char(':') + message;
            },
            [record] { record->events << QStringLiteral("end"); });
    return record;
}

inline MethodResult callBridge(const QString &channel, const QString &method, const QVariant &arguments = {})
{
    std::optional<MethodResult> result;
    MethodChannel(channel, ChannelSide::App).invokeMethod(method, arguments, [&](MethodResult r) {
        result = std::move(r);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000)) << method.toStdString();
    return result.value_or(MethodResult::noHandler());
}

// Lets queued deliveries run for a moment (to see that nothing more arrives).
inline void settleBridges(int ms = 50)
{
    QTest::qWait(ms);
}

#pragma once

#include "AppDelegate.h"
#include "HostDesktopBus.h"
#include "TrayStatusItem.h"

#include "services/channels/MethodChannel.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>

// Calls the host the way the App does and waits for the one reply.
inline MethodResult callHostChannel(const QString &channel, const QString &method, const QVariant &arguments = {})
{
    std::optional<MethodResult> result;
    int replies = 0;
    MethodChannel(channel, ChannelSide::App).invokeMethod(method, arguments, [&](MethodResult r) {
        ++replies;
        result = std::move(r);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000)) << method.toStdString();
    // One more turn of the event loop lets a second, queued reply come in, so a handler that
    // answers twice fails the count below.
    QTest::qWait(0);
    EXPECT_EQ(replies, 1) << method.toStdString();
    // After a timeout there is no value to return, so the caller gets noHandler instead of reading
    // an empty optional.
    return result.value_or(MethodResult::noHandler());
}

// The App's end of a channel, recording what the host sends on it.
class AppSideRecorder
{
public:
    explicit AppSideRecorder(QString channel) : m_channel(std::move(channel))
    {
        // The handler holds this, which is why the recorder cannot be copied and its destructor
        // puts an empty handler in place. Both lists grow together, so methods[i] and arguments[i]
        // belong to the same call.
        MethodChannel(m_channel, ChannelSide::App).setMethodCallHandler([this](const MethodCall &call, auto reply) {
            methods << call.method;
            arguments << call.arguments;
            reply(MethodResult::success());
        });
    }
    ~AppSideRecorder() { MethodChannel(m_channel, ChannelSide::App).setMethodCallHandler({}); }
    AppSideRecorder(const AppSideRecorder &) = delete;
    AppSideRecorder &operator=(const AppSideRecorder &) = delete;

    QStringList methods;
    QVariantList arguments;

private:
    QString m_channel;
};

// What the host did to its status item.
struct FakeTrayState {
    int created = 0;
    bool shown = true;
    QString toolTip;
    QImage logo;
    QList<TrayMenuEntry> entries;
    TrayStatusItem::OnAction onAction;

    QStringList titles() const
    {
        QStringList out;
        for (const TrayMenuEntry &e : entries)
            out << (e.isSeparator() ? QStringLiteral("-") : e.title);
        return out;
    }
    // Needs an earlier setMenu, which is what stores the callback.
    void choose(TrayMenuEntry::Action action) const { onAction(action); }
};

class FakeTrayStatusItem : public TrayStatusItem
{
public:
    explicit FakeTrayStatusItem(std::shared_ptr<FakeTrayState> state) : m_state(std::move(state)) {}
    void setToolTip(const QString &text) override { m_state->toolTip = text; }
    void setLogo(const QImage &logo) override { m_state->logo = logo; }
    void setMenu(const QList<TrayMenuEntry> &entries, OnAction onAction) override
    {
        m_state->entries = entries;
        m_state->onAction = std::move(onAction);
    }
    bool isShown() const override { return m_state->shown; }

private:
    std::shared_ptr<FakeTrayState> m_state;
};

// The desktop bus as the host used it.
struct FakeBusState {
    QStringList inhibitReasons;
    QList<quint32> released;
    bool refuse = false;
    bool hasSystemBus = true;
    int watchCalls = 0;
    int stopCalls = 0;
    std::function<void()> onWake;
    // Raised before use, so the first lock gets 42; 0 is kept for a refusal.
    quint32 nextId = 41;
};

class FakeDesktopBus : public HostDesktopBus
{
public:
    explicit FakeDesktopBus(std::shared_ptr<FakeBusState> state) : m_state(std::move(state)) {}
    quint32 inhibitIdleSleep(const QString &reason, QString *error) override
    {
        // Noted before the refusal is decided, so refused attempts are in the list too.
        m_state->inhibitReasons << reason;
        if (m_state->refuse) {
            *error = QStringLiteral("refused");
            return 0;
        }
        return ++m_state->nextId;
    }
    void releaseIdleSleep(quint32 id) override { m_state->released << id; }
    bool watchWake(std::function<void()> onWake) override
    {
        ++m_state->watchCalls;
        if (!m_state->hasSystemBus) return false;
        m_state->onWake = std::move(onWake);
        return true;
    }
    void stopWatchingWake() override
    {
        ++m_state->stopCalls;
        m_state->onWake = {};
    }

private:
    std::shared_ptr<FakeBusState> m_state;
};

#pragma once

// A request proxy over a runtime manager of its own, with its LM Studio and
// Ollama on local fake servers, and the frames it sends collected per test.
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostFrames.h"
#include "services/homesync/HomeSyncService.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

using OrderedJson = nlohmann::ordered_json;

class ProxyFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::setRootForTesting(root.path());
        runtime = DesktopRuntimeManager::createForTesting();
        sync = std::make_unique<HomeSyncService>(Preferences::instance());
        proxy = std::make_unique<DesktopRequestProxy>(*runtime, sync.get());
        proxy->setTokenProvider([] { return QStringLiteral("session-token"); });
        ASSERT_TRUE(lmStudio.listen());
        ASSERT_TRUE(ollama.listen());
        DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), lmStudio.port());
        DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("ollama"), ollama.port());
    }

    void TearDown() override
    {
        DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), 0);
        DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("ollama"), 0);
        proxy.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A test skipped before set-up has no runtime.
        if (runtime && runtime->isRunning()) TestUtil::await(runtime->stop());
        runtime.reset();
        sync.reset();
        // The shared connection would outlive this test's folder: a later test
        // would read its own folder's file through a pool while the schema went
        // to this one.
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(QString());
    }

    static OrderedJson request(const char *json) { return OrderedJson::parse(json); }

    // Runs one request to its end; the frames it sent.
    QList<OrderedJson> run(const OrderedJson &message, const DesktopRelayBackends &backends = {},
                           const HostChannel &channel = HostChannel::lan())
    {
        QList<OrderedJson> frames;
        TestUtil::await(proxy->handleRelayStyleRequest(
            message, backends, [&frames](const OrderedJson &frame) { frames.append(frame); }, channel));
        return frames;
    }

    // Starts a request and leaves it running; frames go to `frames`.
    // `hook` sees each frame as it is sent.
    void begin(const OrderedJson &message, QList<OrderedJson> &frames, const DesktopRelayBackends &backends = {},
               const HostChannel &channel = HostChannel::lan(), std::function<void(const OrderedJson &)> hook = {})
    {
        auto *done = new bool(false);
        m_done.emplace_back(done);
        launch(message, backends, channel, &frames, done, std::move(hook));
    }

    bool allDone() const
    {
        for (const auto &done : m_done)
            if (!*done) return false;
        return true;
    }

    static QString types(const QList<OrderedJson> &frames)
    {
        QStringList out;
        for (const OrderedJson &frame : frames)
            out << QString::fromStdString(frame.value("type", std::string()));
        return out.join(QLatin1Char(' '));
    }

    static QString textOf(const QList<OrderedJson> &frames)
    {
        QString out;
        for (const OrderedJson &frame : frames)
            if (frame.value("type", std::string()) == "response-chunk" && !frame.contains("encoding"))
                out += QString::fromStdString(frame.value("data", std::string()));
        return out;
    }

    QTemporaryDir root;
    std::unique_ptr<DesktopRuntimeManager> runtime;
    std::unique_ptr<HomeSyncService> sync;
    std::unique_ptr<DesktopRequestProxy> proxy;
    FakeHttpServer lmStudio;
    FakeHttpServer ollama;

private:
    QCoro::Task<void> launch(OrderedJson message, DesktopRelayBackends backends, HostChannel channel,
                             QList<OrderedJson> *frames, bool *done, std::function<void(const OrderedJson &)> hook)
    {
        const DesktopRequestProxy::Send send = [frames, hook](const OrderedJson &frame) {
            frames->append(frame);
            if (hook) hook(frame);
        };
        co_await proxy->handleRelayStyleRequest(message, backends, send, channel);
        *done = true;
    }

    std::vector<std::unique_ptr<bool>> m_done;
};

#pragma once

// A model of this machine whose llama-server is the stand-in of
// tests/fixtures/ondevice/fake-llama-server.py: a small GGUF file in `folder`
// listed as the ready model "local/tiny/Q8_0", the runtime started from the
// stand-in on a free local port. Everything is put back when it goes.
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "support/LlamaServerPeer.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>

class FakeOnDeviceModel
{
public:
    explicit FakeOnDeviceModel(const QString &folder)
    {
        const QString file = QDir(folder).filePath(QStringLiteral("tiny.gguf"));
        QFile gguf(file);
        if (gguf.open(QIODevice::WriteOnly)) gguf.write(QByteArray(4096, 'g'));
        model.id = QStringLiteral("local/tiny/Q8_0");
        model.displayName = QStringLiteral("Tiny");
        model.ready = true;
        model.localPath = file;
        const OnDeviceModel listed = model;
        OnDeviceModelFiles::setLookup([listed](const QString &id) {
            return id == listed.id ? std::optional<OnDeviceModel>(listed) : std::nullopt;
        });
        DesktopRuntimeManager &runtime = DesktopRuntimeManager::instance();
        runtime.setPortRangeForTesting(LlamaServerPeer::freeLoopbackPort(), 1);
        runtime.setBinaryPathForTesting(TestPaths::fixturesDir() + QStringLiteral("/ondevice/fake-llama-server.py"));
    }
    ~FakeOnDeviceModel()
    {
        TestUtil::await(LocalInferenceEngine::instance().unload());
        DesktopRuntimeManager::instance().useBundledBinaryForTesting();
        OnDeviceModelFiles::setLookup({});
    }
    FakeOnDeviceModel(const FakeOnDeviceModel &) = delete;
    FakeOnDeviceModel &operator=(const FakeOnDeviceModel &) = delete;

    OnDeviceModel model;
};

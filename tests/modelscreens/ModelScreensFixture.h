#pragma once

#include "ondevice/OnDeviceFixture.h"
#include "support/FakeSettingsServices.h"

#include "services/channels/MethodChannel.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "support/TestScreenServices.h"

#include <functional>
#include <memory>

// The model screens' world: a temporary app folder with its own model store
// and download engine, a settings owner with recorded collaborators, a fixed
// machine and, when a test asks, a host that answers for the system model.
class ModelScreensFixture : public OnDeviceFixture
{
protected:
    void SetUp() override
    {
        OnDeviceFixture::SetUp();
        DeviceCapabilityService::instance().setCapabilityForTesting(machine(16, false));
        screenServices = makeTestScreenServices();
    }

    void TearDown() override
    {
        apple.setMethodCallHandler({});
        provider.reset();
        DeviceCapabilityService::instance().setCapabilityForTesting(std::nullopt);
        OnDeviceFixture::TearDown();
    }

    static DeviceCapability machine(double ramGb, bool appleSilicon)
    {
        DeviceCapability c;
        c.ramGb = ramGb;
        c.isAppleSilicon = appleSilicon;
        return c;
    }

    SettingsProvider &settingsOwner(const std::function<void(SettingsProvider::Services &)> &adjust = {})
    {
        SettingsProvider::Services services = fake.make();
        if (adjust) adjust(services);
        provider = std::make_unique<SettingsProvider>(std::move(services));
        provider->setSaveDelay(1);
        return *provider;
    }

    // The host's answer to the system model's availability; counts the questions.
    void hostReportsApple(const QString &reason, bool available)
    {
        apple.setMethodCallHandler([this, reason, available](const MethodCall &call, MethodChannel::Reply reply) {
            appleCalls.append(call.method);
            reply(MethodResult::success(
                QVariantMap{{QStringLiteral("available"), available}, {QStringLiteral("reason"), reason}}));
        });
    }

    // The first listed catalogue model that passes a test.
    static LocalModelSpec catalogueModel(const std::function<bool(const LocalModelSpec &)> &pass)
    {
        for (const LocalModelSpec &m : LocalModelCatalog::models())
            if (LocalModelCatalog::isListed(m) && pass(m)) return m;
        ADD_FAILURE() << "no catalogue model fits";
        return {};
    }

    static LocalModelEntry entryOf(const LocalModelSpec &m, LocalModelStatus status,
                                   std::optional<QString> path = std::nullopt)
    {
        LocalModelEntry e;
        e.info = m;
        e.status = status;
        e.localPath = std::move(path);
        return e;
    }

    FakeSettingsServices fake;
    std::unique_ptr<ScreenServices> screenServices;
    std::unique_ptr<SettingsProvider> provider;
    MethodChannel apple{AppleIntelligenceEndpoint::kChannel, ChannelSide::Host};
    QStringList appleCalls;
};

#include "desktop/MacosMenuService.h"

#include "services/channels/MethodChannel.h"

MacosMenuService &MacosMenuService::instance()
{
    static MacosMenuService service;
    return service;
}

void MacosMenuService::initialize()
{
    MethodChannel(channelName, ChannelSide::App).setMethodCallHandler([this](const MethodCall &call, auto reply) {
        if (call.method == QLatin1String("openSettings")) {
            Q_EMIT openSettingsRequested();
            reply(MethodResult::success());
            return;
        }
        reply(MethodResult::notImplemented());
    });
}

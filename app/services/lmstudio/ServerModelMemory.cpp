/*
 * Works out the slot under which the model chosen last on a server is remembered, and which model
 * to select when that server's list arrives. keyFor unpacks the settings for key, where the first
 * matching check wins, ending at the plain local server. No state is kept between calls.
 */
#include "services/lmstudio/ServerModelMemory.h"

#include "models/AppSettings.h"
#include "models/ProviderKind.h"

using namespace Qt::StringLiterals;

QString ServerModelMemory::key(const std::optional<QString> &providerId, bool remoteActive, const QString &providerKind,
                               const QString &serverUrl, bool usbMode)
{
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(providerKind);
    // Tested before the remote and USB modes, so a kind that needs no server keeps one slot
    // whatever those modes say.
    if (ProviderKinds::needsNoServer(kind)) return u"onDevice:"_s + providerKind;
    if (remoteActive) {
        // Jan and Unsloth behind a remote host speak LM Studio's slot.
        if (kind == ProviderKind::ollama || kind == ProviderKind::omlx || kind == ProviderKind::parvelDesktop)
            return u"remote:"_s + providerKind;
        return u"remote:lmStudio"_s;
    }
    if (usbMode) return u"usb:lmStudio"_s;
    if (ProviderKinds::isCloudProviderKind(kind)) {
        const QString id = providerId.value_or(QString()).trimmed();
        // Kind "x" with id " a " gives "cloud:x:a"; a missing or blank id gives "cloud:x".
        return u"cloud:"_s + providerKind + (id.isEmpty() ? QString() : u":"_s + id);
    }
    const QString url = serverUrl.trimmed();
    return u"local:"_s + (url.isEmpty() ? u"lmStudio"_s : url);
}

QString ServerModelMemory::keyFor(const AppSettings &settings, const std::optional<QString> &providerId)
{
    return key(providerId, settings.isRemoteActive, settings.activeProviderKind, settings.serverUrl,
               settings.usbModeEnabled);
}

std::optional<QString> ServerModelMemory::pick(const QStringList &availableIds, const std::optional<QString> &current,
                                               const std::optional<QString> &remembered)
{
    // An empty list says nothing about which models exist, so the remembered one is returned
    // unchecked.
    if (availableIds.isEmpty()) return remembered;
    if (remembered && !remembered->isEmpty() && availableIds.contains(*remembered)) return remembered;
    if (current && !current->isEmpty() && availableIds.contains(*current)) return current;
    return std::nullopt;
}

/*
 * Works out which backends a remote host offers, how they are labelled and how the LM Studio
 * client is set up to reach them. advertisedOf cleans the host's raw list, and the host's role
 * follows from the result: a list with parvelDesktop makes a home host, any other non-empty list a
 * connect host. Visibility and transport labels build on that role, and the probe target does so
 * for a paired home. Apart from configureLmStudioClient, which writes to the client it is given,
 * the functions only compute results from their arguments.
 */
#include "services/lmstudio/RemoteHostBackends.h"

#include "services/lmstudio/LMStudioService.h"

using namespace Qt::StringLiterals;

// The order matters: advertisedOf returns its kinds in this order, and visibleOf keeps it for a
// home host that is online. Kinds left out here, such as a1111, are dropped from a host's list
// even though they have a name and icon.
const QStringList &RemoteHostBackends::llmKinds()
{
    static const QStringList kinds = {u"parvelDesktop"_s, u"lmStudio"_s, u"ollama"_s,
                                      u"omlx"_s,          u"jan"_s,      u"unsloth"_s};
    return kinds;
}

QString RemoteHostBackends::displayName(const QString &kind)
{
    if (kind == u"parvelDesktop"_s) return u"Parvel Zudu"_s;
    if (kind == u"lmStudio"_s) return u"LM Studio"_s;
    if (kind == u"ollama"_s) return u"Ollama"_s;
    if (kind == u"omlx"_s) return u"oMLX"_s;
    if (kind == u"jan"_s) return u"JAN AI"_s;
    if (kind == u"unsloth"_s) return u"Unsloth"_s;
    if (kind == u"a1111"_s) return u"AUTOMATIC1111 / Forge"_s;
    if (kind == u"comfyui"_s) return u"ComfyUI"_s;
    if (kind == u"onDeviceGguf"_s || kind == u"onDeviceMlx"_s) return u"On-device"_s;
    // An unknown kind is shown by its raw identifier.
    return kind;
}

QString RemoteHostBackends::iconFor(const QString &kind)
{
    if (kind == u"parvelDesktop"_s) return u"home"_s;
    if (kind == u"lmStudio"_s) return u"desktop_windows"_s;
    if (kind == u"ollama"_s) return u"terminal"_s;
    if (kind == u"omlx"_s) return u"memory"_s;
    if (kind == u"jan"_s) return u"bolt"_s;
    if (kind == u"unsloth"_s) return u"science"_s;
    if (kind == u"a1111"_s) return u"image"_s;
    if (kind == u"comfyui"_s) return u"account_tree"_s;
    return u"computer"_s;
}

bool RemoteHostBackends::isLlmKind(const QString &kind)
{
    return llmKinds().contains(kind);
}

bool RemoteHostBackends::usesLmStudioHttp(const QString &kind)
{
    return kind == u"lmStudio"_s || kind == u"parvelDesktop"_s;
}

QStringList RemoteHostBackends::advertisedOf(const RemoteHostSettings &settings)
{
    QStringList given;
    for (const QString &kind : settings.remoteBackends) {
        const QString trimmed = kind.trimmed();
        if (!trimmed.isEmpty()) {
            given.append(trimmed);
        }
    }
    // Only a list with no non-blank entry falls back to LM Studio. One holding just unknown kinds
    // passes this check and comes out empty below.
    if (given.isEmpty()) {
        return {u"lmStudio"_s};
    }
    // Walking the known kinds instead of the given ones fixes the order and removes duplicates:
    // "ollama", "lmStudio", "ollama" becomes lmStudio, ollama.
    QStringList out;
    for (const QString &kind : llmKinds()) {
        if (given.contains(kind)) {
            out.append(kind);
        }
    }
    return out;
}

bool RemoteHostBackends::isHomeHost(const RemoteHostSettings &settings)
{
    return advertisedOf(settings).contains(u"parvelDesktop"_s);
}

bool RemoteHostBackends::isConnectHost(const RemoteHostSettings &settings)
{
    // A host whose kinds are all unknown is neither a connect host nor a home host.
    return !advertisedOf(settings).isEmpty() && !isHomeHost(settings);
}

bool RemoteHostBackends::isPairedHome(const RemoteHostSettings &settings)
{
    // Advertising the home kind is not enough; an address and a token must both be filled in.
    return !settings.remoteServerUrl.trimmed().isEmpty() && !settings.remoteAuthToken.trimmed().isEmpty() &&
           isHomeHost(settings);
}

QString RemoteHostBackends::transportLabel(const RemoteHostSettings &settings)
{
    return isHomeHost(settings) ? u"Zudu"_s : u"Connect"_s;
}

QString RemoteHostBackends::remoteListLabel(const QString &kind, const RemoteHostSettings &settings)
{
    if (kind == u"parvelDesktop"_s) {
        return displayName(kind);
    }
    return displayName(kind) + u" via "_s + transportLabel(settings);
}

QString RemoteHostBackends::remoteStatusSubtitle(bool reachable)
{
    return reachable ? u"On this Mac"_s : u"Not reachable on this Mac"_s;
}

QString RemoteHostBackends::connectedToast(const QString &kind)
{
    return u"Connected to "_s + displayName(kind);
}

QString RemoteHostBackends::connectedViaLabel(const RemoteHostSettings &settings)
{
    if (settings.isRemoteActive) {
        return u"Connected via "_s + displayName(settings.activeProviderKind);
    }
    return u"Using local server"_s;
}

QStringList RemoteHostBackends::visibleOf(const RemoteHostSettings &settings, bool hostOnline,
                                          const std::function<bool(const QString &)> &reachable)
{
    const QStringList advertised = advertisedOf(settings);
    // For a connect host neither hostOnline nor reachable is consulted: four kinds are listed
    // regardless, and omlx joins them only when advertised.
    if (isConnectHost(settings)) {
        QStringList out = {u"lmStudio"_s, u"ollama"_s, u"jan"_s, u"unsloth"_s};
        if (advertised.contains(u"omlx"_s)) {
            out.append(u"omlx"_s);
        }
        return out;
    }
    QStringList out;
    if (hostOnline) {
        for (const QString &kind : advertised) {
            // The home entry needs no probe. A missing callback counts as unreachable, leaving
            // that entry alone.
            if (kind == u"parvelDesktop"_s || (reachable && reachable(kind))) {
                out.append(kind);
            }
        }
        return out;
    }
    // While the host is offline only its home entry stays visible.
    if (advertised.contains(u"parvelDesktop"_s)) {
        out.append(u"parvelDesktop"_s);
    }
    return out;
}

QString RemoteHostBackends::probeKind(const RemoteHostSettings &settings)
{
    // A paired home is probed as such whichever provider is active.
    if (isPairedHome(settings)) {
        return u"parvelDesktop"_s;
    }
    if (isLlmKind(settings.activeProviderKind) && settings.activeProviderKind != u"lmStudio"_s) {
        return settings.activeProviderKind;
    }
    // Active kinds outside the LLM list, such as comfyui, are probed as LM Studio.
    return u"lmStudio"_s;
}

void RemoteHostBackends::configureLmStudioClient(LMStudioService &client, const RemoteHostSettings &settings,
                                                 const std::optional<QString> &backend)
{
    const bool relay = settings.isRemoteActive && !settings.remoteAuthToken.isEmpty();
    if (relay) {
        client.relayToken = settings.remoteAuthToken;
        client.relayUrl = settings.remoteServerUrl;
        const QString kind = backend.value_or(settings.activeProviderKind);
        // Only kinds that usesLmStudioHttp accepts are passed on; with ollama active, the relay
        // backend is set to lmStudio.
        client.relayBackend = usesLmStudioHttp(kind) ? kind : u"lmStudio"_s;
    } else {
        // All three are cleared together, so a reused client does not keep the token or address of
        // an earlier relay.
        client.relayToken.reset();
        client.relayUrl.reset();
        client.relayBackend.reset();
    }
    // Set on both paths, since the headers apply with or without a relay.
    client.extraHeaders = settings.effectiveExtraHeaders;
}

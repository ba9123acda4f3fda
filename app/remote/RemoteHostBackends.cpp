/*
 * Answers questions about a paired host's back-ends from the kind strings in RemoteHostSettings.
 * advertisedOf is the base: it tidies the stored list, and the home or Connect decision, the
 * transport label and the visible list all follow from it, so a change there moves them together.
 * probeKind and isPairedHome also weigh the address and the token, and RemoteHostSettings::of
 * fills the record that these rules read.
 */
#include "remote/RemoteHostBackends.h"

#include "l10n/L10nText.h"
#include "models/AppSettings.h"
#include "models/ProviderKind.h"

using namespace Qt::StringLiterals;

// The list is built once, on the first call. Its order is that of remoteChatBackends() and carries
// over to advertisedOf.
const QStringList &RemoteHostBackends::llmKinds()
{
    static const QStringList kinds = [] {
        QStringList names;
        for (ProviderKind kind : ProviderKinds::remoteChatBackends())
            names.append(ProviderKinds::name(kind));
        return names;
    }();
    return kinds;
}

// A kind that has no name here is shown as its raw text, so a back-end this code does not know
// still gets a label.
QString RemoteHostBackends::displayName(const QString &kind)
{
    if (const std::optional<ProviderKind> known = ProviderKinds::fromName(kind)) {
        // There is no default branch, so a compiler that warns about unhandled enumerators points
        // here when a kind is added.
        switch (*known) {
        case ProviderKind::parvelDesktop:
            return u"Parvel Zudu"_s;
        case ProviderKind::lmStudio:
            return u"LM Studio"_s;
        case ProviderKind::ollama:
            return u"Ollama"_s;
        case ProviderKind::omlx:
            return u"oMLX"_s;
        case ProviderKind::jan:
            return u"JAN AI"_s;
        case ProviderKind::unsloth:
            return u"Unsloth"_s;
        case ProviderKind::onDeviceGguf:
        case ProviderKind::onDeviceMlx:
            return u"On-device"_s;
        case ProviderKind::cloud:
        case ProviderKind::appleIntelligence:
            break;
        }
    }
    // The image back-ends a host can advertise besides the chat ones.
    if (kind == u"a1111"_s) return u"AUTOMATIC1111 / Forge"_s;
    if (kind == u"comfyui"_s) return u"ComfyUI"_s;
    return kind;
}

QString RemoteHostBackends::iconFor(const QString &kind)
{
    if (const std::optional<ProviderKind> known = ProviderKinds::fromName(kind)) {
        switch (*known) {
        case ProviderKind::parvelDesktop:
            return u"home"_s;
        case ProviderKind::lmStudio:
            return u"desktop_windows"_s;
        case ProviderKind::ollama:
            return u"terminal"_s;
        case ProviderKind::omlx:
            return u"memory"_s;
        case ProviderKind::jan:
            return u"bolt"_s;
        case ProviderKind::unsloth:
            return u"science"_s;
        default:
            // Kinds without an icon of their own, the on-device ones among them, end at the
            // computer icon below.
            break;
        }
    }
    if (kind == u"a1111"_s) return u"image"_s;
    if (kind == u"comfyui"_s) return u"account_tree"_s;
    return u"computer"_s;
}

bool RemoteHostBackends::isLlmKind(const QString &kind)
{
    return ProviderKinds::isRemoteChatBackend(ProviderKinds::fromName(kind));
}

bool RemoteHostBackends::usesLmStudioHttp(const QString &kind)
{
    return ProviderKinds::usesLmStudioHttp(ProviderKinds::fromName(kind));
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
    // Blank entries alone count as an empty list and give LM Studio. A list that names only kinds
    // outside llmKinds() is not empty here, gets no default and yields an empty result.
    if (given.isEmpty()) {
        return {ProviderKinds::name(ProviderKind::lmStudio)};
    }
    QStringList out;
    // Walking the known kinds instead of the given ones fixes the order and drops duplicates: a
    // kind sent twice appears once.
    for (const QString &kind : llmKinds()) {
        if (given.contains(kind)) {
            out.append(kind);
        }
    }
    return out;
}

bool RemoteHostBackends::isHomeHost(const RemoteHostSettings &settings)
{
    return advertisedOf(settings).contains(ProviderKinds::name(ProviderKind::parvelDesktop));
}

bool RemoteHostBackends::isConnectHost(const RemoteHostSettings &settings)
{
    // The first test matters for a host that names only kinds outside llmKinds(): it is neither a
    // home host nor a Connect host.
    return !advertisedOf(settings).isEmpty() && !isHomeHost(settings);
}

bool RemoteHostBackends::isPairedHome(const RemoteHostSettings &settings)
{
    // An address or token made of spaces counts as missing.
    return !settings.remoteServerUrl.trimmed().isEmpty() && !settings.remoteAuthToken.trimmed().isEmpty() &&
           isHomeHost(settings);
}

QString RemoteHostBackends::transportLabel(const RemoteHostSettings &settings)
{
    // A host that is neither home nor Connect is labelled "Connect" as well.
    return isHomeHost(settings) ? u"Zudu"_s : u"Connect"_s;
}

QString RemoteHostBackends::remoteListLabel(const QString &kind, const RemoteHostSettings &settings)
{
    if (ProviderKinds::fromName(kind) == ProviderKind::parvelDesktop) {
        return displayName(kind);
    }
    // LM Studio reads "LM Studio via Zudu" on a home host and "LM Studio via Connect" on another
    // one.
    return displayName(kind) + u" via "_s + transportLabel(settings);
}

QString RemoteHostBackends::remoteStatusSubtitle(bool reachable)
{
    return reachable ? u"On this computer"_s : u"Not reachable on this computer"_s;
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
    return l10nText("usingLocalServer");
}

QStringList RemoteHostBackends::visibleOf(const RemoteHostSettings &settings, bool hostOnline,
                                          const std::function<bool(const QString &)> &reachable)
{
    const QStringList advertised = advertisedOf(settings);
    // A Connect host shows four fixed kinds, advertised or not, and oMLX only when advertised;
    // hostOnline and reachable have no say in this branch.
    if (isConnectHost(settings)) {
        QStringList out;
        for (ProviderKind kind :
             {ProviderKind::lmStudio, ProviderKind::ollama, ProviderKind::jan, ProviderKind::unsloth})
            out.append(ProviderKinds::name(kind));
        const QString omlx = ProviderKinds::name(ProviderKind::omlx);
        if (advertised.contains(omlx)) {
            out.append(omlx);
        }
        return out;
    }
    const QString home = ProviderKinds::name(ProviderKind::parvelDesktop);
    QStringList out;
    if (hostOnline) {
        for (const QString &kind : advertised) {
            // The home kind is the host itself, so being online is enough for it. The others need
            // a yes from the callback, and an empty callback hides them.
            if (kind == home || (reachable && reachable(kind))) {
                out.append(kind);
            }
        }
        return out;
    }
    // While the host is offline its home entry stays visible and the back-ends behind it
    // disappear.
    if (advertised.contains(home)) {
        out.append(home);
    }
    return out;
}

QString RemoteHostBackends::probeKind(const RemoteHostSettings &settings)
{
    // A paired home host is probed as itself, whatever provider is active.
    if (isPairedHome(settings)) {
        return ProviderKinds::name(ProviderKind::parvelDesktop);
    }
    const std::optional<ProviderKind> active = ProviderKinds::fromName(settings.activeProviderKind);
    // The active kind is used only if it is a remote chat back-end; otherwise it says nothing
    // about the host and LM Studio is probed.
    if (ProviderKinds::isRemoteChatBackend(active) && active != ProviderKind::lmStudio) {
        return settings.activeProviderKind;
    }
    return ProviderKinds::name(ProviderKind::lmStudio);
}

RemoteHostSettings RemoteHostSettings::of(const AppSettings &settings)
{
    RemoteHostSettings r;
    // An unset address or token becomes an empty string, which isPairedHome reads as not paired.
    r.remoteServerUrl = settings.remoteServerUrl.value_or(QString());
    r.remoteAuthToken = settings.remoteAuthToken.value_or(QString());
    r.isRemoteActive = settings.isRemoteActive;
    r.remoteBackends = settings.remoteBackends;
    r.activeProviderKind = settings.activeProviderKind;
    // Without extra headers the field stays unset instead of holding an empty set.
    if (const auto extra = settings.effectiveExtraHeaders()) r.effectiveExtraHeaders = HttpHeaders::fromTextMap(*extra);
    return r;
}

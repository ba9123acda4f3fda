#pragma once

#include "models/HttpHeaders.h"

struct AppSettings;

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The settings values the remote-host rules read (taken from AppSettings by the
// settings owner).
struct RemoteHostSettings {
    QString remoteServerUrl;
    QString remoteAuthToken;
    bool isRemoteActive = false;
    QStringList remoteBackends;
    QString activeProviderKind;
    std::optional<HttpHeaders> effectiveExtraHeaders;

    // The values as the settings record holds them.
    static RemoteHostSettings of(const AppSettings &settings);
};

// Rules over back-end kind strings of a paired remote host: names, icons,
// which kinds a host offers and shows, which to probe. All static and pure.
class RemoteHostBackends
{
public:
    static const QStringList &llmKinds();
    static QString displayName(const QString &kind);
    // Material icon name for the kind.
    static QString iconFor(const QString &kind);
    static bool isLlmKind(const QString &kind);
    static bool usesLmStudioHttp(const QString &kind);
    static QStringList advertisedOf(const RemoteHostSettings &settings);
    static bool isHomeHost(const RemoteHostSettings &settings);
    static bool isConnectHost(const RemoteHostSettings &settings);
    static bool isPairedHome(const RemoteHostSettings &settings);
    static QString transportLabel(const RemoteHostSettings &settings);
    static QString remoteListLabel(const QString &kind, const RemoteHostSettings &settings);
    static QString remoteStatusSubtitle(bool reachable);
    static QString connectedToast(const QString &kind);
    static QString connectedViaLabel(const RemoteHostSettings &settings);
    static QStringList visibleOf(const RemoteHostSettings &settings, bool hostOnline,
                                 const std::function<bool(const QString &kind)> &reachable);
    static QString probeKind(const RemoteHostSettings &settings);
};

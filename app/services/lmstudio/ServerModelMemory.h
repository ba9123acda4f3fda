#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct AppSettings;

// The model chosen last on each server: the slot key of a server and which model
// to select when its list arrives. All static.
class ServerModelMemory
{
public:
    ServerModelMemory() = delete;

    static QString key(const std::optional<QString> &providerId, bool remoteActive, const QString &providerKind,
                       const QString &serverUrl, bool usbMode);
    static QString keyFor(const AppSettings &settings, const std::optional<QString> &providerId);
    // The remembered model beats the current one; none when neither is listed.
    static std::optional<QString> pick(const QStringList &availableIds, const std::optional<QString> &current,
                                       const std::optional<QString> &remembered);
};

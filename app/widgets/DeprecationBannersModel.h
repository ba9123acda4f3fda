#pragma once

#include "services/version/AppVersionInfo.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQmlIntegration>

#include <optional>

class SettingsProvider;
class VersionCheckService;

// The notice banners at the top of the home screen: the retiring relay, the
// invitation to the home-host edition and the update banner, each hideable.
class DeprecationBannersModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *settingsProvider READ settingsProviderObject WRITE setSettingsProvider NOTIFY changed)
    // Each banner: {key, icon, tone, title, body, action, closable, compact}.
    Q_PROPERTY(QVariantList banners READ banners NOTIFY changed)
public:
    static inline const QString kHomeKey = QStringLiteral("parvel-home");
    static inline const QString kRelayKey = QStringLiteral("legacy-relay");
    static inline const QString kUpdateKey = QStringLiteral("update");

    explicit DeprecationBannersModel(QObject *parent = nullptr);
    // Tests hand in their own service; the check starts at once.
    DeprecationBannersModel(VersionCheckService &service, QObject *parent = nullptr);

    QObject *settingsProviderObject() const;
    void setSettingsProvider(QObject *provider);
    QVariantList banners() const;
    bool checked() const { return m_checked; }

    // The banner's action: opens its link (https links only).
    Q_INVOKABLE bool activate(const QString &key);
    // The banner's close button: remembers the hiding, then hides it.
    Q_INVOKABLE void close(const QString &key);

Q_SIGNALS:
    void changed();

private:
    void runVersionCheck();
    bool relayShown() const;
    bool homeShown() const;
    bool updateShown() const;

    VersionCheckService *m_service;
    QPointer<SettingsProvider> m_settings;
    std::optional<AppVersionInfo> _info;
    bool _updateDismissed = false;
    bool _homeDismissed = false;
    bool _relayDismissed = false;
    bool m_checked = false;
};

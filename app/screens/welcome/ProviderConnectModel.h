#pragma once

#include "models/ServerProfile.h"
#include "screens/welcome/OnboardingProviderKind.h"
#include "services/discovery/DiscoveredLmStudioServer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The sheet that connects one local model server during first-run set-up: it
// pre-fills address, port and key, tests the server on "Connect", and only when
// the test passed and the profile was saved and made active reports success.
//
// A key goes over plain http only to an address the user typed: for a server
// the scan found, it is sent over https, or over http once the user confirmed.
class ProviderConnectModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY changed)
    Q_PROPERTY(bool keyRequired READ keyRequired NOTIFY changed)
    Q_PROPERTY(bool keyHidden READ keyHidden WRITE setKeyHidden NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusSuccess READ statusSuccess NOTIFY changed)
    Q_PROPERTY(bool foundOnWifi READ foundOnWifi NOTIFY changed)
    Q_PROPERTY(bool keyConfirmationNeeded READ keyConfirmationNeeded NOTIFY changed)
    Q_PROPERTY(QVariantList matches READ matchRows NOTIFY changed)
public:
    static constexpr int kCloseDelayMs = 400;

    explicit ProviderConnectModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);

    // Opens the sheet for `kind` with the servers a scan found (possibly none).
    void begin(OnboardingProviderKind kind, const QList<DiscoveredLmStudioServer> &discovered);
    Q_INVOKABLE void beginFor(const QString &kindName);
    // The sheet was closed without success: a running test's result is dropped.
    Q_INVOKABLE void dismiss();

    OnboardingProviderKind providerKind() const { return m_kind; }
    QString kindName() const { return OnboardingProviderKinds::name(m_kind); }
    QString title() const;
    QString subtitle() const;
    QString address() const { return m_address; }
    void setAddress(const QString &address);
    QString port() const { return m_port; }
    void setPort(const QString &port);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key);
    bool keyRequired() const { return OnboardingProviderKinds::info(m_kind).keyRequired; }
    bool keyHidden() const { return m_keyHidden; }
    void setKeyHidden(bool hidden);
    bool busy() const { return m_busy; }
    QString statusText() const { return m_statusText; }
    bool statusSuccess() const { return m_statusSuccess; }
    bool foundOnWifi() const { return m_foundOnWifi; }
    bool keyConfirmationNeeded() const { return m_keyConfirmationNeeded; }
    QList<DiscoveredLmStudioServer> matches() const { return m_matches; }
    QVariantList matchRows() const;

    // Takes a found server's address and port.
    Q_INVOKABLE void applyServer(int index);
    // The "Connect" button.
    Q_INVOKABLE void connectServer();
    // The user agreed to send the key over plain http to a found server.
    Q_INVOKABLE void confirmKeyOverHttp();
    // Runs the whole connect step; true when it connected (tests await it).
    QCoro::Task<bool> runConnect();

    struct HostPort {
        QString host;
        std::optional<QString> port;
    };
    static HostPort splitHostPort(const QString &url);
    static QString buildUrl(const QString &address, const QString &port);

Q_SIGNALS:
    void changed();
    // The sheet closes; `connected` only after a successful connection.
    void finished(bool connected);

private:
    void setStatus(const QString &text, bool success);
    void onManualEdit();
    bool keyNeedsConsent(const QString &url, const QString &key) const;
    QCoro::Task<bool> connectLmStudio(QString url, QString key, quint64 generation);
    QCoro::Task<bool> connectProvider(QString url, QString key, quint64 generation);
    QCoro::Task<bool> saveAndActivate(ServerProfile profile, quint64 generation);
    QCoro::Task<bool> succeed(quint64 generation);

    QPointer<SettingsProvider> m_settings;
    OnboardingProviderKind m_kind = OnboardingProviderKind::lmStudio;
    QList<DiscoveredLmStudioServer> m_matches;
    QString m_address;
    QString m_port;
    QString m_apiKey;
    bool m_keyHidden = true;
    bool m_busy = false;
    QString m_statusText;
    bool m_statusSuccess = false;
    bool m_foundOnWifi = false;
    bool m_keyConfirmationNeeded = false;
    bool m_keyConsentGiven = false;
    // Each opening and each close takes the next number; late results of an
    // earlier one are dropped.
    quint64 m_generation = 0;
};

#pragma once

#include "models/ServerProfile.h"
#include "screens/settings/servers/ServerConnectTarget.h"
#include "services/discovery/DiscoveredLmStudioServer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The one form through which a model server or cloud provider is added, edited,
// tested, saved and made active, or deleted. Nothing is written before the
// connection test passed. A key goes over plain http to a host the network scan
// filled in only after the user agreed.
class ServerConnectModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(QString target READ targetName NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QStringList setupSteps READ setupSteps NOTIFY changed)
    Q_PROPERTY(QString defaultName READ defaultName NOTIFY changed)
    Q_PROPERTY(QString urlHint READ urlHint NOTIFY changed)
    Q_PROPERTY(bool needsUrl READ needsUrl NOTIFY changed)
    Q_PROPERTY(bool keyRequired READ keyRequired NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY changed)
    Q_PROPERTY(bool keyHidden READ keyHidden WRITE setKeyHidden NOTIFY changed)
    Q_PROPERTY(bool headersEnabled READ headersEnabled WRITE setHeadersEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList headerRows READ headerRows NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageIsSuccess READ messageIsSuccess NOTIFY changed)
    Q_PROPERTY(bool showDiscovery READ showDiscovery NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QVariantList scanHits READ scanHitRows NOTIFY changed)
    Q_PROPERTY(QString discoveryStatus READ discoveryStatus NOTIFY changed)
    Q_PROPERTY(bool urlFromScan READ urlFromScan NOTIFY changed)
    Q_PROPERTY(bool keyConfirmationNeeded READ keyConfirmationNeeded NOTIFY changed)
public:
    static constexpr int kCloseDelayMs = 350;

    explicit ServerConnectModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);

    // Opens the form for a target, for a new server or for `existing`. Starts the
    // scan when the target has one (`scan` false: tests drive the results).
    void open(ServerConnectTarget target, std::optional<ServerProfile> existing, bool scan = true);
    // QML: "lmStudio" or a cloud type name; an empty profile id for a new server.
    Q_INVOKABLE void openFor(const QString &target, const QString &existingProfileId);
    // The sheet closed: later results of running work are dropped.
    Q_INVOKABLE void dismiss();

    ServerConnectTarget target() const { return m_target; }
    QString targetName() const { return m_target.name(); }
    bool editing() const { return m_existing.has_value(); }
    QString title() const;
    QString subtitle() const;
    QStringList setupSteps() const;
    QString defaultName() const;
    QString defaultUrl() const;
    QString urlHint() const;
    bool needsUrl() const;
    bool keyRequired() const;
    std::optional<DiscoveredServerKind> discoveryKind() const;
    bool showDiscovery() const { return discoveryKind().has_value(); }

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key);
    bool keyHidden() const { return m_keyHidden; }
    void setKeyHidden(bool hidden);
    bool headersEnabled() const { return m_headersEnabled; }
    void setHeadersEnabled(bool enabled);
    QVariantList headerRows() const;
    Q_INVOKABLE void addHeader();
    Q_INVOKABLE void removeHeader(int index);
    Q_INVOKABLE void setHeaderName(int index, const QString &name);
    Q_INVOKABLE void setHeaderValue(int index, const QString &value);

    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    bool messageIsSuccess() const { return m_messageIsSuccess; }
    bool scanning() const { return m_scanning; }
    QList<DiscoveredLmStudioServer> scanHits() const { return m_scanHits; }
    QVariantList scanHitRows() const;
    QString discoveryStatus() const;
    bool urlFromScan() const { return m_urlFromScan; }
    bool keyConfirmationNeeded() const { return m_keyConfirmationNeeded; }

    // The address cleaned for this target (LM Studio or cloud rules).
    QString normalizeUrl(const QString &url) const;
    // Trimmed names to values as typed; empty names dropped, a later row wins.
    std::optional<TextMap> collectHeaders() const;
    ServerProfile buildProfile(const QString &key, const QString &url) const;

    Q_INVOKABLE void startScan();
    void applyScanResults(const QList<DiscoveredLmStudioServer> &hits, bool scanning);
    Q_INVOKABLE void applyDiscovered(int index);

    // The main button; runConnect is the same step for tests to await.
    Q_INVOKABLE void connectServer();
    Q_INVOKABLE void confirmKeyOverHttp();
    QCoro::Task<bool> runConnect();
    // The delete confirmation's text for the profile being edited.
    Q_INVOKABLE QString deleteConfirmationText() const;
    // Deletes the edited profile (after the user confirmed).
    Q_INVOKABLE void deleteExisting();
    QCoro::Task<void> runDelete();

Q_SIGNALS:
    void changed();
    // The sheet closes: true after a connect or save, false after a delete.
    void finished(bool connected);
    // After a connect: the image server may sit on the chat server's old
    // computer; the sheet offers to move it along (the offer decides whether to ask).
    void sharedHostOfferRequested(const QString &changedName, const QString &changedNewUrl, const QString &peer,
                                  const QString &peerName, const QString &peerUrl, const QString &changedPreviousUrl);

private:
    void setMessage(const QString &text, bool success);
    QCoro::Task<bool> testConnection(QString key, QString url, quint64 generation);
    QString newProfileId() const;

    struct HeaderRow {
        QString name;
        QString value;
    };

    QPointer<SettingsProvider> m_settings;
    ServerConnectTarget m_target;
    std::optional<ServerProfile> m_existing;
    QString m_name;
    QString m_url;
    QString m_apiKey;
    bool m_keyHidden = true;
    bool m_busy = false;
    QString m_message;
    bool m_messageIsSuccess = false;
    bool m_headersEnabled = false;
    QList<HeaderRow> m_headers;
    bool m_scanning = false;
    QList<DiscoveredLmStudioServer> m_scanHits;
    bool m_urlFromScan = false;
    bool m_keyConfirmationNeeded = false;
    bool m_keyConsentGiven = false;
    // Each opening and each close takes the next number; late results are dropped.
    quint64 m_generation = 0;
};

#pragma once

#include "models/NetworkSnapshot.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QJSEngine;
class QQmlEngine;

// The process-wide view of connectivity. The platform source combines what
// QNetworkInformation reports with our own look at the network interfaces;
// tests plug in their own source. Nothing here sends a packet anywhere.
class NetworkStatusService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool offline READ offline NOTIFY snapshotChanged)
    Q_PROPERTY(bool hasLocalNetwork READ hasLocalNetwork NOTIFY snapshotChanged)
    Q_PROPERTY(QString snapshotText READ snapshotText NOTIFY snapshotChanged)
    Q_PROPERTY(bool bannerDismissed READ bannerDismissed NOTIFY bannerDismissedChanged)
public:
    // Answers the current kinds; `changed` is called by the source on every platform change.
    struct Source {
        std::function<QList<ConnectivityKind>()> query;
        std::function<void(std::function<void(QList<ConnectivityKind>)> changed)> listen;
    };

    static NetworkStatusService &instance();
    static NetworkStatusService *create(QQmlEngine *, QJSEngine *);

    void setSourceFactory(std::function<Source()> factory) { m_sourceFactory = std::move(factory); }
    static Source platformSource();

    // Runs once; later calls return at once. Failures leave the snapshot unknown.
    void initialize();
    bool isInitialized() const { return m_initialized; }
    // Asks the source again (nothing before initialize) and returns the current snapshot.
    NetworkSnapshot refresh();
    NetworkSnapshot snapshot() const { return m_snapshot; }

    bool offline() const { return m_snapshot.isOffline(); }
    bool hasLocalNetwork() const { return m_snapshot.hasLocalNetwork(); }
    QString snapshotText() const { return m_snapshot.toString(); }

    // The banner's process-wide dismissed flag: once set, never cleared in this run.
    bool bannerDismissed() const { return m_bannerDismissed; }
    Q_INVOKABLE void dismissBanner();

    // Resets everything (tests only).
    void resetForTests();

Q_SIGNALS:
    void snapshotChanged(const NetworkSnapshot &snapshot);
    void bannerDismissedChanged();

private:
    NetworkStatusService() = default;
    void apply(const QList<ConnectivityKind> &kinds);

    NetworkSnapshot m_snapshot;
    std::function<Source()> m_sourceFactory;
    std::optional<Source> m_source;
    bool m_initialized = false;
    bool m_bannerDismissed = false;
};

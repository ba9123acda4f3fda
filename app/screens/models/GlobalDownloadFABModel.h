#pragma once

#include "screens/ScreenServices.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

class LocalModelDownloadService;
class ModelDownloadService;
class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The floating download pill: the one download that matters most right now
// (an engine job, an on-device model, a model LM Studio fetches for the app),
// its progress ring and a status label that changes at most every 250 ms, plus
// the live detail view of that download.
class GlobalDownloadFABModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // The app root's services (the download engine and the on-device model store).
    Q_PROPERTY(ScreenServices *services READ services WRITE setServices NOTIFY changed)
    Q_PROPERTY(bool active READ isActive NOTIFY changed)
    // "job", "local", "sdAsset", "lmStudio" or "" when nothing downloads.
    Q_PROPERTY(QString source READ source NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // 0..1, or -1 while there is no progress yet (an indeterminate ring).
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(bool showCancel READ showCancel NOTIFY changed)
    // The open detail view (see detail()); empty when none is open.
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)

public:
    static constexpr int kLabelThrottleMs = 250;
    static constexpr int kSpeedHoldMs = 2000;

    explicit GlobalDownloadFABModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    ScreenServices *services() const { return m_services; }
    void setServices(ScreenServices *services);

    bool isActive() const { return !m_source.isEmpty(); }
    QString source() const { return m_source; }
    QString title() const { return m_title; }
    double progress() const { return m_progress.value_or(-1.0); }
    QString statusLabel() const { return m_label; }
    bool showCancel() const { return m_source == u"lmStudio"; }

    // Opens the detail view of the shown download; closing forgets it.
    Q_INVOKABLE void openDetail();
    Q_INVOKABLE void closeDetail();
    // The detail view: {kind: "job"|"local"|"lmStudio", finished, title, status,
    // fraction (-1: indeterminate), line, error, canCancel, rows: [{label, value}]}.
    QVariantMap detail() const;
    // Cancels the download the detail view or the pill shows; the view closes first.
    Q_INVOKABLE void cancelDetail();
    Q_INVOKABLE void cancelLmStudio();

    // Recomputes the pill from the sources (they call it on every change).
    void refresh();
    // The label rule: the text before any progress, else the percentage and the speed, throttled.
    QString _statusLabel(std::optional<qint64> speed, const QString &beforeProgress, std::optional<double> progress);

    static QString _compactSpeed(std::optional<qint64> bytesPerSecond);
    static QString _formatTime(std::optional<qint64> seconds);
    static QString _formatSpeed(std::optional<double> bytesPerSecond);
    static QString _fmt(std::optional<qint64> bytes);
    // Seconds from now until an ISO date-time (0 when past; none when missing or unreadable).
    static std::optional<qint64> secondsUntil(const QVariant &isoTime, const QDateTime &now);

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void changed();
    // A short message: a text and whether it reports success.
    void notice(const QString &text, bool success);

private:
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }
    void clearShown();
    QVariantMap jobDetail() const;
    QVariantMap localDetail() const;
    QVariantMap sdAssetDetail() const;
    QVariantMap lmStudioDetail() const;
    ModelDownloadService *jobs() const;
    LocalModelDownloadService *localModels() const;

    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_settingsConnection;
    QPointer<ScreenServices> m_services;
    QList<QMetaObject::Connection> m_serviceConnections;
    std::function<QDateTime()> m_clock;
    QString m_source;
    QString m_sourceId;
    QString m_title;
    std::optional<double> m_progress;
    QString m_label;
    // The label rule's memory.
    QString m_shownLabel;
    std::optional<qint64> m_lastSpeed;
    QDateTime m_lastSpeedAt;
    QDateTime m_shownChangedAt;
    // Brings a held-back label (or an expired speed) onto the pill when no
    // further notification comes.
    QTimer m_catchUp;
    QString m_detailKind;
    QString m_detailId;
};

#pragma once

#include "services/arena/ArenaContestantResult.h"
#include "services/arena/ArenaScoring.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

class ArenaController;
class ArenaHistoryModel;
Q_MOC_INCLUDE("screens/arena/ArenaHistoryModel.h")
class SettingsProvider;
class CloudApiService;

// How one arena run was scored: the weights, the speed and first-token
// charts, the contestants' specs and the ranking with each score's factors.
// It holds a copy of the run it shows; the only thing it changes is the
// default chat model ("Set as default model" on the winner's card).
class ArenaExplainerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(bool hasRun READ hasRun NOTIFY changed)
    Q_PROPERTY(QVariantList methodRows READ methodRows CONSTANT)
    Q_PROPERTY(QVariantList speedBars READ speedBars NOTIFY changed)
    Q_PROPERTY(QVariantList responsivenessBars READ responsivenessBars NOTIFY changed)
    Q_PROPERTY(QVariantList specRows READ specRows NOTIFY changed)
    Q_PROPERTY(QVariantList rankingCards READ rankingCards NOTIFY changed)

public:
    explicit ArenaExplainerModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);

    // The run to explain: its results in contestant order, the scoreboard of
    // those results and the user's pick.
    void show(QList<ArenaContestantResult> results, ArenaScoreboard scoreboard, std::optional<QString> userPickId);
    // A finished race, with the controller's results and current pick.
    Q_INVOKABLE void showRace(ArenaController *controller);
    // A stored run, scored afresh from its results.
    Q_INVOKABLE bool showStoredRun(ArenaHistoryModel *history, const QString &runId);

    bool hasRun() const { return m_hasRun; }
    // {name, fill, percentText}: the weights in their order.
    QVariantList methodRows() const;
    // {label, valueLabel, fill, color}; fill 0 is an empty bar.
    QVariantList speedBars() const;
    QVariantList responsivenessBars() const;
    // {name, summary, color}
    QVariantList specRows() const;
    // {contestantId, position, name, summary, color, isWinner, isPick,
    // disqualified, reason, totalText, components: [{label, valueLabel,
    // pointsText, fill, weightText, description}]}
    QVariantList rankingCards() const;

    // A bar's filled share: value ÷ the largest positive value, at least a 2 %
    // sliver; 0 without a value or when nothing is positive.
    static double barFill(const std::optional<double> &value, double maximum);
    static double barMaximum(const QList<std::optional<double>> &values);

    // Makes the contestant's model the default chat model, then says so.
    Q_INVOKABLE void setAsDefault(const QString &contestantId);
    QCoro::Task<bool> setAsDefaultAwaited(QString contestantId);
    // Tests give their own provider list.
    void setCloudApiService(CloudApiService *service) { m_cloud = service; }

Q_SIGNALS:
    void settingsProviderChanged();
    void changed();
    void message(const QString &text);

private:
    const ArenaContestantResult *resultFor(const QString &contestantId) const;
    QVariantList bars(bool speed) const;

    QPointer<SettingsProvider> m_settings;
    CloudApiService *m_cloud = nullptr;
    bool m_hasRun = false;
    QList<ArenaContestantResult> m_results;
    ArenaScoreboard m_scoreboard;
    std::optional<QString> m_userPickId;
};

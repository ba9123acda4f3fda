/*
 * Explains the scoring of one arena run to QML and can make a contestant's model the default for
 * chat. A run comes in through showRace() or showStoredRun(), both of which end in show(); that
 * stores copies and emits changed, after which the row and bar getters build their lists anew from
 * those copies. setAsDefault() is the one path that writes: it may switch the cloud provider, then
 * saves the settings and reports success through message().
 */
#include "screens/arena/ArenaExplainerModel.h"

#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "screens/arena/ArenaController.h"
#include "screens/arena/ArenaHistoryModel.h"
#include "services/arena/ArenaRace.h"
#include "services/arena/ArenaRun.h"
#include "services/cloudapi/CloudApiService.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace
{
QColor contestantColor(const ArenaContestantResult &r)
{
    return QColor::fromRgba(r.contestant.color);
}

// Takes a share from 0 to 1 and rounds to the nearest whole number: 0.125 becomes 12.5 and then
// "13%".
QString wholePercent(double share)
{
    return QString::number(qRound(share * 100.0)) + QLatin1Char('%');
}
} // namespace

ArenaExplainerModel::ArenaExplainerModel(QObject *parent) : QObject(parent) {}

void ArenaExplainerModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    m_settings = provider;
    Q_EMIT settingsProviderChanged();
}

SettingsProvider *ArenaExplainerModel::settingsProvider() const
{
    return m_settings;
}

// The results, scoreboard and pick must belong to the same run, because the ranking is matched to
// the results by contestant id. All fields are set before the signal, so a getter called from it
// never sees a mix of two runs.
void ArenaExplainerModel::show(QList<ArenaContestantResult> results, ArenaScoreboard scoreboard,
                               std::optional<QString> userPickId)
{
    m_results = std::move(results);
    m_scoreboard = std::move(scoreboard);
    m_userPickId = std::move(userPickId);
    m_hasRun = true;
    Q_EMIT changed();
}

void ArenaExplainerModel::showRace(ArenaController *controller)
{
    if (!controller) return;
    const ArenaRace &race = controller->race();
    // A race without a scoreboard yet is scored here from the results it has so far.
    const ArenaScoreboard board = race.scoreboard() ? *race.scoreboard() : ArenaScoring::score(race.results());
    show(race.results(), board, race.userPickId());
}

bool ArenaExplainerModel::showStoredRun(ArenaHistoryModel *history, const QString &runId)
{
    const ArenaRun *run = history ? history->runFor(runId) : nullptr;
    // When the history is null or lacks the id, the run shown before stays on the page.
    if (!run) return false;
    show(run->results, ArenaScoring::score(run->results), run->userPickId);
    return true;
}

QVariantList ArenaExplainerModel::methodRows() const
{
    QVariantList out;
    for (const auto &[name, weight] : ArenaScoreboard::weights())
        out << QVariantMap{{QStringLiteral("name"), name},
                           {QStringLiteral("fill"), weight},
                           {QStringLiteral("percentText"), wholePercent(weight)}};
    return out;
}

// Missing, zero and negative values do not count; with no positive value the result is 0, which
// barFill() turns into empty bars.
double ArenaExplainerModel::barMaximum(const QList<std::optional<double>> &values)
{
    double maximum = 0;
    for (const std::optional<double> &v : values)
        if (v && *v > 0) maximum = std::max(maximum, *v);
    return maximum;
}

double ArenaExplainerModel::barFill(const std::optional<double> &value, double maximum)
{
    if (!value || maximum <= 0 || !std::isfinite(*value)) return 0;
    // With a maximum of 200, a value of 50 fills 0.25 of the bar, while 1 would fill 0.005 and is
    // raised to 0.02 so that it stays visible.
    return std::clamp(*value / maximum, 0.02, 1.0);
}

// Each bar shows the raw measurement against the largest one. For speed the longest bar is
// therefore the fastest contestant, but for the first token it is the one that took longest.
QVariantList ArenaExplainerModel::bars(bool speed) const
{
    // One entry for each result, missing measurements included, so that index i means the same
    // contestant in both lists below.
    QList<std::optional<double>> values;
    for (const ArenaContestantResult &r : m_results)
        values << (speed ? r.metrics.tokensPerSecond : r.metrics.ttftMs);
    const double maximum = barMaximum(values);
    QVariantList out;
    for (qsizetype i = 0; i < m_results.size(); ++i) {
        const ArenaContestantResult &r = m_results.at(i);
        out << QVariantMap{{QStringLiteral("label"), r.contestant.displayName},
                           {QStringLiteral("valueLabel"), speed ? r.metrics.formattedTps() : r.metrics.formattedTtft()},
                           {QStringLiteral("fill"), barFill(values.at(i), maximum)},
                           {QStringLiteral("color"), contestantColor(r)}};
    }
    return out;
}

QVariantList ArenaExplainerModel::speedBars() const
{
    return bars(true);
}

QVariantList ArenaExplainerModel::responsivenessBars() const
{
    return bars(false);
}

QVariantList ArenaExplainerModel::specRows() const
{
    QVariantList out;
    for (const ArenaContestantResult &r : m_results)
        out << QVariantMap{{QStringLiteral("name"), r.contestant.displayName},
                           {QStringLiteral("summary"), r.contestant.modelSummary()},
                           {QStringLiteral("color"), contestantColor(r)}};
    return out;
}

// The pointer leads into m_results and is valid only until show() replaces that list; copy what is
// needed before anything can suspend. Null for an unknown id.
const ArenaContestantResult *ArenaExplainerModel::resultFor(const QString &contestantId) const
{
    for (const ArenaContestantResult &r : m_results)
        if (r.contestant.id == contestantId) return &r;
    return nullptr;
}

// Follows the order of the scoreboard's ranking and looks up each contestant's name, specs and
// colour in the results.
QVariantList ArenaExplainerModel::rankingCards() const
{
    QVariantList out;
    int position = 0;
    for (const ArenaContestantScore &score : m_scoreboard.ranking) {
        // Positions count every entry, so a skipped one leaves its number out.
        ++position;
        const ArenaContestantResult *r = resultFor(score.contestantId);
        if (!r) continue;
        QVariantList components;
        // The points are the component's share of a 100-point total: a normalized value of 0.8
        // with a weight of 0.25 gives "+20.0". The bar shows the normalized value alone, here 0.8.
        for (const ArenaScoreComponent &c : score.components)
            components << QVariantMap{
                {QStringLiteral("label"), c.label},
                {QStringLiteral("valueLabel"), c.valueLabel},
                {QStringLiteral("pointsText"),
                 QString(QLatin1Char('+') + QString::number(c.normalized * c.weight * 100.0, 'f', 1))},
                {QStringLiteral("fill"), std::clamp(c.normalized, 0.0, 1.0)},
                {QStringLiteral("weightText"), QString(QStringLiteral("weight ") + wholePercent(c.weight))},
                {QStringLiteral("description"), c.description}};
        // Halves away from zero, as std::round does.
        const QString total = QString::number(static_cast<qint64>(std::round(score.total)));
        // The winner and the pick are optional, and an empty optional equals no id, so without
        // them no card is marked. The reason is filled in for qualified contestants too;
        // disqualified is the field that tells the two apart.
        out << QVariantMap{
            {QStringLiteral("contestantId"), score.contestantId},
            {QStringLiteral("position"), position},
            {QStringLiteral("name"), r->contestant.displayName},
            {QStringLiteral("summary"), r->contestant.modelSummary()},
            {QStringLiteral("color"), contestantColor(*r)},
            {QStringLiteral("isWinner"), m_scoreboard.winnerId == score.contestantId},
            {QStringLiteral("isPick"), m_userPickId == score.contestantId},
            {QStringLiteral("disqualified"), score.disqualified},
            {QStringLiteral("reason"), score.reason.isEmpty() ? QStringLiteral("Did not qualify") : score.reason},
            {QStringLiteral("totalText"), score.disqualified ? QString() : total},
            {QStringLiteral("components"), components}};
    }
    return out;
}

// Drops the task and with it the true or false result; QML learns of success through message() and
// hears nothing on failure.
void ArenaExplainerModel::setAsDefault(const QString &contestantId)
{
    setAsDefaultAwaited(contestantId);
}

// The id is taken by value because a coroutine's reference parameter could dangle after the first
// suspension.
QCoro::Task<bool> ArenaExplainerModel::setAsDefaultAwaited(QString contestantId)
{
    // This model may be deleted during any co_await below. After the first one, members are
    // reached only through self, and the settings through their own guarded pointer, so the save
    // can finish even when the page is gone.
    QPointer<ArenaExplainerModel> self(this);
    const ArenaContestantResult *found = resultFor(contestantId);
    if (!found || !m_settings) co_return false;
    // A copy, since show() may replace m_results while the coroutine is suspended and leave found
    // dangling.
    const ArenaContestant contestant = found->contestant;
    QPointer<SettingsProvider> settings = m_settings;
    try {
        AppSettings::Changes changes;
        const QString kind = contestant.providerKind;
        const std::optional<ProviderKind> known = ProviderKinds::fromName(kind);
        // An on-device model is saved by its id in selectedLocalModelId and by its display name in
        // selectedModel; for other kinds selectedModel holds the model id.
        if (ProviderKinds::isOnDevice(known)) {
            changes.activeProviderKind = kind;
            changes.selectedLocalModelId = contestant.modelId;
            changes.selectedModel = contestant.displayName;
        } else {
            // A cloud or local-server winner answers through its configured
            // provider, which becomes the active one (a local server's model
            // would otherwise be asked of whichever provider was active).
            const bool throughProvider = ProviderKinds::isCloudProviderKind(known);
            if (throughProvider && contestant.cloudProviderId) {
                CloudApiService *cloud = m_cloud ? m_cloud : &CloudApiService::instance();
                // The provider is switched before the settings are saved; if the switch throws,
                // the model choice is left untouched.
                co_await cloud->setActiveProvider(contestant.cloudProviderId);
                // The settings provider may have been destroyed during the wait, which turns the
                // guarded pointer null.
                if (!settings) co_return false;
            }
            // A kind that is neither cloud nor a known remote host kind is saved as "lmStudio".
            if (known == ProviderKind::cloud)
                changes.activeProviderKind = kind;
            else
                changes.activeProviderKind = RemoteHostBackends::isLlmKind(kind) ? kind : QStringLiteral("lmStudio");
            changes.selectedModel = contestant.modelId;
        }
        const std::optional<QString> wanted = changes.selectedModel;
        // Read only now, after the wait above, so settings changed in the meantime are kept.
        const AppSettings next = settings->settings().copyWith(changes);
        co_await settings->updateSettings(next);
        if (!settings) co_return false;
        // A switch of back-end brings back the model last used there; the
        // winner must stay the choice, so it is set again on its own back-end.
        if (settings->settings().selectedModel != wanted) {
            // Changes the model alone, on top of the settings as they stand after the first save,
            // so whatever else the switch altered is preserved.
            AppSettings::Changes again;
            again.selectedModel = wanted;
            co_await settings->updateSettings(settings->settings().copyWith(again));
        }
    } catch (...) {
        // A failed provider switch or save says nothing, and the rest does not run.
        co_return false;
    }
    // Only the announcement depends on this model still existing; the new default is already
    // saved, so the result is true either way.
    if (self) Q_EMIT message(contestant.displayName + QStringLiteral(" is now your default model."));
    co_return true;
}

/*
 * Presents a race's results as list rows and limits how often views are told to refresh. data()
 * reads straight from the shared race object, so no copy of the results is kept here and a row
 * shows whatever the race holds at that moment. Changes arrive as row numbers through markDirty()
 * or raceChanged(), gather in a set, and leave together when the single-shot timer calls flush().
 * setRace() swaps the whole source and drops whatever was still waiting.
 */
#include "screens/arena/ArenaResultsModel.h"

#include "services/arena/ArenaRace.h"
#include "utils/ResponseParser.h"

#include <QColor>

#include <QRegularExpression>

#include <algorithm>

namespace
{

// The answer as a card shows it: reasoning taken out, and no image-prompt
// marker, not even one still streaming.
QString cardAnswerOf(const ParsedResponse &parsed)
{
    // Two patterns are needed: this one takes closed markers anywhere in the text, the next one a
    // marker whose bracket has not arrived and which therefore runs to the end. "Hi [IMG_PROMPT:a
    // cat] there [IMG_PROMPT:a d" loses both.
    static const QRegularExpression complete(QStringLiteral("\\[IMG_PROMPT:[^\\]]*\\]"));
    static const QRegularExpression open(QStringLiteral("\\[IMG_PROMPT:[^\\]]*$"));
    QString answer = parsed.answer;
    if (answer.contains(QLatin1String("[IMG_PROMPT:"))) {
        answer.remove(complete);
        answer.remove(open);
    }
    return answer.trimmed();
}

// The fit cell: "server" for models that do not run on this computer, "none"
// without a verdict, else the verdict's name.
QString cardFitOf(const ArenaContestantResult &r)
{
    if (!r.contestant.isOnDevice()) return QStringLiteral("server");
    return r.fit ? ArenaEnums::name(*r.fit) : QStringLiteral("none");
}

} // namespace

ArenaResultsModel::ArenaResultsModel(QObject *parent) : QAbstractListModel(parent)
{
    // Single shot: the timer runs only after a change, so an idle race causes no wake-ups.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ArenaResultsModel::flush);
}

void ArenaResultsModel::setRace(std::shared_ptr<ArenaRace> race)
{
    beginResetModel();
    m_race = std::move(race);
    // Waiting row numbers belong to the old race and would mean other contestants in the new one.
    m_dirty.clear();
    endResetModel();
}

int ArenaResultsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent gets zero rows.
    if (parent.isValid() || !m_race) return 0;
    return int(m_race->results().size());
}

QVariant ArenaResultsModel::data(const QModelIndex &index, int role) const
{
    if (!m_race || !index.isValid() || index.row() >= rowCount()) return {};
    const ArenaContestantResult &r = m_race->results()[index.row()];
    const ArenaContestant &c = r.contestant;
    const std::optional<ArenaScoreboard> &board = m_race->scoreboard();
    switch (role) {
    case ContestantIdRole:
        return c.id;
    case DisplayNameRole:
        return c.displayName;
    case ProviderLabelRole:
        return c.providerLabel();
    case ModelSummaryRole:
        return c.modelSummary();
    case ColorRole:
        return QColor::fromRgba(c.color);
    case StatusRole:
        return ArenaEnums::name(r.status);
    case ContentRole:
        return r.displayContent();
    case ReasoningRole:
        // Reasoning delivered separately wins; otherwise it is parsed out of the content, for
        // models that write it inline.
        if (!r.reasoning.isEmpty()) return r.reasoning;
        return ResponseParser::parse(r.displayContent()).reasoning.value_or(QString());
    case AnswerRole:
        return cardAnswerOf(ResponseParser::parse(r.displayContent()));
    case ProviderKindRole:
        return c.providerKind;
    case DetailChipsRole: {
        QStringList chips;
        if (const auto params = c.paramsLabel()) chips << *params;
        if (c.quant && !c.quant->isEmpty()) chips << *c.quant;
        if (const auto size = c.sizeLabel()) chips << *size;
        if (c.arch && !c.arch->isEmpty()) chips << *c.arch;
        return chips;
    }
    case FitRole:
        return cardFitOf(r);
    case ErrorRole:
        return r.error.value_or(QString());
    case TpsRole:
        return r.metrics.formattedTps();
    case TtftRole:
        return r.metrics.formattedTtft();
    case LoadRole:
        return r.metrics.formattedLoad();
    case TokensRole:
        return r.metrics.formattedTokens();
    case PromptProgressRole:
        // currentPrompt counts from zero: 1 of 5 prompts shows as "2/5". A single-prompt race
        // shows nothing.
        return r.promptCount > 1 ? QStringLiteral("%1/%2").arg(r.currentPrompt + 1).arg(r.promptCount) : QString();
    case IsWinnerRole:
        return board && board->winnerId == c.id;
    case IsPickRole:
        return m_race->userPickId() == c.id;
    case ScoreRole:
    // Rank is the position in the scoreboard's ranking plus one, and 0 while there is no
    // scoreboard. The score has one decimal, so 87.46 reads "87.5"; a disqualified contestant
    // keeps its rank but has an empty score.
    case RankRole: {
        if (!board) return role == RankRole ? QVariant(0) : QVariant(QString());
        const auto it = std::find_if(board->ranking.cbegin(), board->ranking.cend(),
                                     [&](const ArenaContestantScore &s) { return s.contestantId == c.id; });
        if (it == board->ranking.cend()) return {};
        if (role == RankRole) return int(it - board->ranking.cbegin()) + 1;
        return it->disqualified ? QString() : QString::number(it->total, 'f', 1);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ArenaResultsModel::roleNames() const
{
    // QML reaches a role only by its name here, so a new role needs an entry as well as a case in
    // data().
    return {
        {ContestantIdRole, "contestantId"},
        {DisplayNameRole, "displayName"},
        {ProviderLabelRole, "providerLabel"},
        {ModelSummaryRole, "modelSummary"},
        {ColorRole, "contestantColor"},
        {StatusRole, "status"},
        {ContentRole, "content"},
        {ReasoningRole, "reasoning"},
        {ErrorRole, "errorText"},
        {TpsRole, "tps"},
        {TtftRole, "ttft"},
        {LoadRole, "load"},
        {TokensRole, "tokens"},
        {PromptProgressRole, "promptProgress"},
        {IsWinnerRole, "isWinner"},
        {IsPickRole, "isPick"},
        {ScoreRole, "score"},
        {RankRole, "rank"},
        {ProviderKindRole, "providerKind"},
        {DetailChipsRole, "detailChips"},
        {FitRole, "fit"},
        {AnswerRole, "answer"},
    };
}

void ArenaResultsModel::markDirty(int row)
{
    m_dirty.insert(row);
    // A running timer is left alone. Restarting it for each chunk would push the flush back as
    // long as chunks came faster than the interval: chunks at 0, 5 and 10 ms give one flush at
    // about 16 ms.
    if (!m_flushTimer.isActive()) m_flushTimer.start();
}

void ArenaResultsModel::raceChanged()
{
    for (int row = 0; row < rowCount(); ++row) {
        m_dirty.insert(row);
    }
    if (!m_flushTimer.isActive()) m_flushTimer.start();
}

void ArenaResultsModel::flush()
{
    m_flushTimer.stop();
    // Copied and cleared before any signal goes out, so a row marked by a slot during the loop
    // stays in the set and starts the timer for the next flush. Sorted because a QSet has no fixed
    // order.
    QList<int> rows(m_dirty.cbegin(), m_dirty.cend());
    m_dirty.clear();
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        // markDirty() takes any number, so rows outside the current race are dropped here.
        if (row < 0 || row >= rowCount()) continue;
        const QModelIndex at = index(row);
        // No role list is given, which tells views that every role of the row may have changed.
        Q_EMIT dataChanged(at, at);
    }
}

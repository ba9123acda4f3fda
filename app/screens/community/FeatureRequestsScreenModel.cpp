/*
 * Drives the feature request board: it finds out the user, opens live feeds for popular requests,
 * the user's own and their votes, and pages through completed ones. start or retry leads to
 * runStart, which creates the service once, begins the completed list straight away and opens the
 * feeds when the account and admin flag are known. The getters build their rows from feeds and
 * fields on each read, and changed tells QML to read again. Tasks keep the service alive
 * themselves and test a QPointer after each await.
 */
#include "screens/community/FeatureRequestsScreenModel.h"

#include "screens/community/CommunityScreenSupport.h"
#include "services/community/FeatureRequestNotificationService.h"
#include "services/community/FeatureRequestRows.h"
#include "services/community/FeatureRequestService.h"
#include "services/support/SupportTicketFlow.h"

#include <QDebug>

#include <exception>

using namespace CommunityScreenSupport;

FeatureRequestsScreenModel::FeatureRequestsScreenModel(QObject *parent) : QObject(parent)
{
    FeatureRequestNotificationService &marks = FeatureRequestNotificationService::instance();
    // hasUnread is worked out from these marks, so a change there has to be passed on as a change
    // here.
    connect(&marks, &FeatureRequestNotificationService::changed, this, &FeatureRequestsScreenModel::changed);
    // Passing this as the context ends the connection with the model, so the lambda never runs on
    // a destroyed one.
    connect(&SupportTicketFlow::instance(), &SupportTicketFlow::requestSubmitted, this, [this] { setCurrentTab(1); });
}

FeatureRequestsScreenModel::~FeatureRequestsScreenModel() = default;

void FeatureRequestsScreenModel::setCurrentTab(int tab)
{
    // Tabs run from 0 to 2; other numbers are ignored and the current tab stays.
    if (tab == m_tab || tab < 0 || tab > 2) return;
    m_tab = tab;
    Q_EMIT changed();
}

void FeatureRequestsScreenModel::start()
{
    if (m_started) return;
    m_started = true;
    runStart();
}

void FeatureRequestsScreenModel::retry()
{
    // runStart sets this flag but doesn't clear it, so a second attempt has to reset it first.
    m_unavailable = false;
    Q_EMIT changed();
    if (!cloudReady()) {
        m_unavailable = true;
        Q_EMIT changed();
        return;
    }
    runStart();
}

QCoro::Task<void> FeatureRequestsScreenModel::runStart()
{
    if (!cloudReady()) {
        m_unavailable = true;
        Q_EMIT changed();
        co_return;
    }
    QPointer<FeatureRequestsScreenModel> self(this);
    // Done once per model. A retry after a failed account lookup keeps the service and doesn't
    // reload the completed list.
    if (!m_service) {
        m_service = std::make_shared<FeatureRequestService>(backend());
        FeatureRequestNotificationService::instance().ensureLoaded();
        // Needs m_service, so it follows the assignment. It runs alongside the account lookup, and
        // completed requests can show before the user is known.
        runLoadInitial();
    }
    // Held by the task: a tab switch or Back may destroy this model while the service's call runs.
    const std::shared_ptr<FeatureRequestService> service = m_service;
    try {
        const std::optional<QString> uid = co_await service->getCurrentUserId();
        if (!self) co_return;
        if (!uid || uid->isEmpty()) {
            m_unavailable = true;
            Q_EMIT changed();
            co_return;
        }
        const bool admin = co_await service->isAdmin();
        if (!self) co_return;
        // Stored only after both answers are in, so userKnown doesn't turn true while the admin
        // flag is still open.
        m_accountId = *uid;
        m_admin = admin;
        // A repeated start would otherwise leave the earlier feeds running and signalling beside
        // the new ones. Deleting a null pointer does nothing, which covers the first run.
        delete m_popular;
        delete m_mine;
        delete m_votes;
        m_popular = service->getPopularRequests(this);
        m_mine = service->getMyRequests(m_accountId, this);
        m_votes = service->getActiveVotesFeed(m_accountId, this);
        for (FeatureFeed *feed : {m_popular.data(), m_mine.data(), m_votes.data()}) {
            connect(feed, &FeatureFeed::updated, this, &FeatureRequestsScreenModel::changed);
            connect(feed, &FeatureFeed::failed, this, &FeatureRequestsScreenModel::changed);
        }
        connect(m_popular, &FeatureFeed::failed, this, [](const QString &error) {
            qWarning().noquote() << QStringLiteral("Error in popular requests stream: ") + error;
        });
        connect(m_mine, &FeatureFeed::failed, this, [](const QString &error) {
            qWarning().noquote() << QStringLiteral("Error in my requests stream: ") + error;
        });
        Q_EMIT changed();
    } catch (const std::exception &) {
        if (!self) co_return;
        m_unavailable = true;
        Q_EMIT changed();
    }
}

// No feed yet counts as loading. An error is tested before the value, so a feed that fails after
// delivering rows shows the error and not its old list.
CommunityFeedState::State FeatureRequestsScreenModel::feedState(const FeatureFeed *feed) const
{
    if (!feed) return CommunityFeedState::Loading;
    if (feed->error()) return CommunityFeedState::Error;
    if (!feed->hasValue()) return CommunityFeedState::Loading;
    return feed->requests().isEmpty() ? CommunityFeedState::Empty : CommunityFeedState::List;
}

QVariantList FeatureRequestsScreenModel::rows(const QList<FeatureRequest> &requests) const
{
    QVariantList out;
    for (const FeatureRequest &r : requests) {
        // Rows depend on the account and the admin flag as well as on the request, so they are
        // built on each read and not stored.
        out.append(requestRow(r, m_accountId, m_admin));
    }
    return out;
}

QVariantList FeatureRequestsScreenModel::popular() const
{
    return m_popular ? rows(m_popular->requests()) : QVariantList();
}
QVariantList FeatureRequestsScreenModel::mine() const
{
    return m_mine ? rows(m_mine->requests()) : QVariantList();
}
QVariantList FeatureRequestsScreenModel::completed() const
{
    return rows(m_completed);
}
CommunityFeedState::State FeatureRequestsScreenModel::popularState() const
{
    return feedState(m_popular);
}
CommunityFeedState::State FeatureRequestsScreenModel::mineState() const
{
    return feedState(m_mine);
}
QString FeatureRequestsScreenModel::popularError() const
{
    return m_popular && m_popular->error() ? QStringLiteral("Error: ") + *m_popular->error() : QString();
}
QString FeatureRequestsScreenModel::mineError() const
{
    return m_mine && m_mine->error() ? QStringLiteral("Error: ") + *m_mine->error() : QString();
}
CommunityFeedState::State FeatureRequestsScreenModel::completedState() const
{
    // The loading test comes first because runLoadInitial empties the list; otherwise a reload
    // would flash the empty state.
    if (!m_service || m_loading) return CommunityFeedState::Loading;
    if (!m_completedError.isEmpty()) return CommunityFeedState::Error;
    return m_completed.isEmpty() ? CommunityFeedState::Empty : CommunityFeedState::List;
}

int FeatureRequestsScreenModel::remainingVotes() const
{
    // Until the votes feed has a value the full budget is shown. After that each active vote takes
    // one off: with 2 requests in the feed, the result is kVoteBudget - 2.
    if (!m_votes || !m_votes->hasValue()) return FeatureRequestService::kVoteBudget;
    return FeatureRequestService::kVoteBudget - int(m_votes->requests().size());
}

bool FeatureRequestsScreenModel::hasUnread() const
{
    const FeatureRequestNotificationService &marks = FeatureRequestNotificationService::instance();
    // Admins are judged by the popular feed, other users by their own requests. A missing or
    // failed feed counts as nothing unread.
    if (m_admin) return m_popular && !m_popular->error() && marks.countAdminUnreadSync(m_popular->requests()) > 0;
    return m_mine && !m_mine->error() && marks.countUserUnreadSync(m_mine->requests(), m_accountId) > 0;
}

void FeatureRequestsScreenModel::toggleVote(const QVariantMap &row)
{
    runToggleVote(row);
}

QCoro::Task<void> FeatureRequestsScreenModel::runToggleVote(QVariantMap row)
{
    if (m_accountId.isEmpty() || !m_service) co_return;
    const std::optional<FeatureRequest> request = FeatureRequestRows::fromVariant(row);
    // A row that can't be read back into a request is dropped without a message.
    if (!request) co_return;
    QPointer<FeatureRequestsScreenModel> self(this);
    const std::shared_ptr<FeatureRequestService> service = m_service;
    try {
        co_await service->toggleVote(request->id, m_accountId, *request);
    } catch (const std::exception &e) {
        if (self) Q_EMIT message(QStringLiteral("Error: ") + errorText(e), QStringLiteral("error"));
    }
}

void FeatureRequestsScreenModel::openRequest(const QVariantMap &row)
{
    const std::optional<FeatureRequest> request = FeatureRequestRows::fromVariant(row);
    if (!request) return;
    FeatureRequestNotificationService &marks = FeatureRequestNotificationService::instance();
    // An admin opening their own request sets both marks. They come before the signal, so the
    // request is already marked when the screen reacts.
    if (!m_accountId.isEmpty() && request->userId == m_accountId) marks.markAsSeen(*request);
    if (m_admin) marks.markAsSeenByAdmin(*request);
    Q_EMIT detailRequested(row, m_accountId, m_admin);
}

void FeatureRequestsScreenModel::reloadCompleted()
{
    runLoadInitial();
}

QCoro::Task<void> FeatureRequestsScreenModel::runLoadInitial()
{
    if (!m_service) co_return;
    m_loading = true;
    m_completedError.clear();
    m_completed.clear();
    // Without a cursor runLoadMore returns at once, so no further page is requested until the
    // first one has arrived. After a failure it stays empty, and reloadCompleted is the way to try
    // again.
    m_cursor.reset();
    m_hasMore = true;
    Q_EMIT changed();
    QPointer<FeatureRequestsScreenModel> self(this);
    const std::shared_ptr<FeatureRequestService> service = m_service;
    try {
        FeatureRequestPage page = co_await service->fetchCompletedPage();
        if (!self) co_return;
        m_completed.append(page.requests);
        m_cursor = page.cursor;
        m_hasMore = page.hasMore;
    } catch (const std::exception &e) {
        if (!self) co_return;
        m_completedError = QStringLiteral("Error: ") + errorText(e);
    }
    m_loading = false;
    Q_EMIT changed();
}

void FeatureRequestsScreenModel::loadMore()
{
    runLoadMore();
}

QCoro::Task<void> FeatureRequestsScreenModel::runLoadMore()
{
    // The loading flag is raised before the await, so repeated scroll events don't request the
    // same page twice.
    if (!m_service || !m_hasMore || m_loadingMore || !m_cursor) co_return;
    m_loadingMore = true;
    Q_EMIT changed();
    QPointer<FeatureRequestsScreenModel> self(this);
    const std::shared_ptr<FeatureRequestService> service = m_service;
    try {
        FeatureRequestPage page = co_await service->fetchCompletedPage(m_cursor);
        if (!self) co_return;
        m_completed.append(page.requests);
        m_cursor = page.cursor;
        m_hasMore = page.hasMore;
    } catch (const std::exception &e) {
        if (!self) co_return;
        // Sent as a message and not kept in m_completedError, which would replace the rows already
        // loaded with the error state. The cursor hasn't moved, so the next call asks for the same
        // page.
        Q_EMIT message(QStringLiteral("Error: ") + errorText(e), QStringLiteral("error"));
    }
    m_loadingMore = false;
    Q_EMIT changed();
}

void FeatureRequestsScreenModel::completedScrolled(double position, double maxExtent)
{
    // With an extent of 1000, position 760 loads and 759 doesn't. With an extent under 240 the
    // limit is negative, so even position 0 loads.
    if (m_hasMore && !m_loading && !m_loadingMore && position >= maxExtent - 240) loadMore();
}

void FeatureRequestsScreenModel::submitIdea()
{
    // When the flow reports the request as submitted, the connection made in the constructor
    // switches to tab 1.
    SupportTicketFlow::instance().openNewRequest();
}

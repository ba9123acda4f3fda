#include "services/community/FeatureRequestService.h"

#include "l10n/L10nText.h"
#include "services/account/FirebaseAuthSession.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudTransaction.h"
#include "services/community/CommunityAdmin.h"
#include "services/logging/ClientPlatform.h"
#include "services/logging/ErrorReportService.h"
#include "utils/AppAdminConfig.h"
#include "utils/OrderedResults.h"
#include "utils/PoolRelease.h"

#include <QDebug>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

using json = nlohmann::ordered_json;

namespace
{

const QString kRequestsPath = QStringLiteral("feature_requests");
const QString kCommentsPath = QStringLiteral("feature_comments");

QHash<QString, CommunityUserProfile> &profileCache()
{
    static QHash<QString, CommunityUserProfile> cache;
    return cache;
}

[[noreturn]] void refuse(const char *message)
{
    throw std::runtime_error(message);
}

CloudQuery openVotesQuery(const QString &accountId)
{
    return CloudQuery{.collection = kRequestsPath,
                      .filters = {CloudFilter{.field = QStringLiteral("voterIds"),
                                              .op = CloudFilter::Op::arrayContains,
                                              .value = accountId.toStdString()},
                                  CloudFilter{.field = QStringLiteral("status"),
                                              .op = CloudFilter::Op::in,
                                              .value = FeatureStatuses::openNames()}}};
}

QCoro::Task<void> followFeed(QPointer<CloudBackend> backend, QPointer<FeatureFeed> feed, CloudQuery query,
                             bool signInFirst)
{
    if (signInFirst) {
        if (!backend) co_return;
        std::optional<CloudUser> user = co_await FirebaseAuthSession::ensureUser(*backend);
        if (!user) {
            if (feed) feed->fail(QStringLiteral("[permission-denied] Not signed in"));
            co_return;
        }
    }
    if (!feed || !backend) co_return;
    CloudLiveQuery *live = backend->watchQuery(std::move(query), feed);
    FeatureFeed *target = feed;
    QObject::connect(live, &CloudLiveQuery::changed, target,
                     [target](const QList<CloudDocument> &documents) { target->deliver(documents); });
    QObject::connect(live, &CloudLiveQuery::failed, target,
                     [target](const QString &, const QString &message) { target->fail(message); });
}

// Transaction bodies: named functions, so nothing they use is a capture of a
// coroutine lambda.
QCoro::Task<void> addVoteBody(CloudTransaction &tx, QString requestId, QString uid)
{
    const std::optional<CloudDocument> doc = co_await tx.get(kRequestsPath, requestId);
    if (!doc) refuse("Request not found");
    const FeatureRequest request = FeatureRequest::fromFirestore(*doc);
    if (request.hasVoted(uid)) refuse("Already voted");
    tx.update(kRequestsPath, requestId,
              json{{"voteCount", CloudFieldValue::increment(1)},
                   {"voterIds", CloudFieldValue::arrayUnion(json::array({uid.toStdString()}))},
                   {"updatedAt", CloudFieldValue::serverTimestamp()}});
}

QCoro::Task<void> removeVoteBody(CloudTransaction &tx, QString requestId, QString uid)
{
    const std::optional<CloudDocument> doc = co_await tx.get(kRequestsPath, requestId);
    if (!doc) refuse("Request not found");
    const FeatureRequest request = FeatureRequest::fromFirestore(*doc);
    if (!request.hasVoted(uid)) refuse("Haven't voted yet");
    if (request.userId == uid) refuse("Cannot remove vote from own request");
    tx.update(kRequestsPath, requestId,
              json{{"voteCount", CloudFieldValue::increment(-1)},
                   {"voterIds", CloudFieldValue::arrayRemove(json::array({uid.toStdString()}))},
                   {"updatedAt", CloudFieldValue::serverTimestamp()}});
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

std::optional<QString> metadataValue(const QMap<QString, QString> &meta, const QString &key)
{
    const auto it = meta.find(key);
    if (it == meta.end()) return std::nullopt;
    return it.value();
}

} // namespace

// What a list of documents became: its records, or why they cannot be read.
struct FeatureFeed::Outcome {
    QList<FeatureRequest> requests{};
    QList<FeatureComment> comments{};
    std::optional<QString> error{};
};

struct FeatureFeed::Arrivals {
    explicit Arrivals(FeatureFeed *feed)
        : results(feed, [feed](std::shared_ptr<Outcome> &&outcome) { feed->apply(std::move(*outcome)); })
    {
    }
    // Shared, so the lists are moved out of what the future keeps.
    OrderedResults<std::shared_ptr<Outcome>> results;
};

namespace
{

// One run of a list's documents made into records; the first failure of the
// run, in list order, as its message.
struct FeedPiece {
    qsizetype begin = 0;
    qsizetype end = 0;
    QList<FeatureRequest> requests;
    QList<FeatureComment> comments;
    std::optional<QString> error;
};

void readFeedPiece(FeatureFeed::Kind kind, const QList<CloudDocument> &documents, FeedPiece &piece)
{
    try {
        for (qsizetype i = piece.begin; i < piece.end; ++i) {
            if (kind == FeatureFeed::Kind::requests)
                piece.requests.append(FeatureRequest::fromFirestore(documents[i]));
            else
                piece.comments.append(FeatureComment::fromFirestore(documents[i]));
        }
    } catch (const std::exception &e) {
        piece.error = QString::fromUtf8(e.what());
    }
}

// About this many records per piece made side by side.
constexpr qsizetype kFeedPieceRecords = 128;

// The pieces run on a pool of their own: a long list is read on the global
// pool, and two reads holding all of its threads (two on a two-core machine)
// each waited there for pieces that no thread was left to run.
QThreadPool &feedPiecePool()
{
    static QThreadPool *const pool = new QThreadPool;
    return *pool;
}

} // namespace

FeatureFeed::Outcome FeatureFeed::read(Kind kind, QList<CloudDocument> documents)
{
    const qsizetype count = documents.size();
    const qsizetype runs =
        std::clamp<qsizetype>(count / kFeedPieceRecords, 1, std::max(1, feedPiecePool().maxThreadCount()));
    std::vector<FeedPiece> pieces(static_cast<std::size_t>(runs));
    for (qsizetype run = 0; run < runs; ++run) {
        pieces[std::size_t(run)].begin = count * run / runs;
        pieces[std::size_t(run)].end = count * (run + 1) / runs;
    }
    if (runs == 1) {
        readFeedPiece(kind, documents, pieces.front());
    } else {
        QtConcurrent::blockingMap(&feedPiecePool(), pieces,
                                  [kind, &documents](FeedPiece &piece) { readFeedPiece(kind, documents, piece); });
    }
    Outcome outcome;
    for (FeedPiece &piece : pieces) {
        if (piece.error) {
            outcome.error = piece.error;
            return outcome;
        }
        outcome.requests.append(std::move(piece.requests));
        outcome.comments.append(std::move(piece.comments));
    }
    std::stable_sort(outcome.comments.begin(), outcome.comments.end(),
                     [](const FeatureComment &a, const FeatureComment &b) { return a.createdAt < b.createdAt; });
    // The documents go here, where they were read, not on the caller's thread.
    documents = QList<CloudDocument>();
    return outcome;
}

FeatureFeed::FeatureFeed(Kind kind, QObject *parent)
    : QObject(parent), m_kind(kind), m_arrivals(std::make_unique<Arrivals>(this))
{
}

FeatureFeed::~FeatureFeed()
{
    // A long list's records are freed off this thread.
    if (m_requests.size() >= kOffThreadDocuments) PoolRelease::later(std::move(m_requests));
    if (m_comments.size() >= kOffThreadDocuments) PoolRelease::later(std::move(m_comments));
}

void FeatureFeed::deliver(const QList<CloudDocument> &documents)
{
    const Kind kind = m_kind;
    if (documents.size() >= kOffThreadDocuments) {
        m_arrivals->results.add(QtConcurrent::run(QThreadPool::globalInstance(), [kind, documents] {
            return std::make_shared<Outcome>(read(kind, documents));
        }));
    } else {
        m_arrivals->results.addReady(std::make_shared<Outcome>(read(kind, documents)));
    }
}

void FeatureFeed::fail(const QString &error)
{
    m_arrivals->results.addReady(std::make_shared<Outcome>(Outcome{.error = error}));
}

void FeatureFeed::apply(Outcome &&outcome)
{
    if (outcome.error) {
        if (m_kind == Kind::comments)
            qWarning().noquote() << QStringLiteral("Error loading comments: ") + *outcome.error;
        m_error = outcome.error;
        Q_EMIT failed(*m_error);
        return;
    }
    // The list replaced, when long, is freed off this thread.
    QList<FeatureRequest> oldRequests = std::exchange(m_requests, std::move(outcome.requests));
    QList<FeatureComment> oldComments = std::exchange(m_comments, std::move(outcome.comments));
    if (oldRequests.size() >= kOffThreadDocuments) PoolRelease::later(std::move(oldRequests));
    if (oldComments.size() >= kOffThreadDocuments) PoolRelease::later(std::move(oldComments));
    m_hasValue = true;
    m_error.reset();
    Q_EMIT updated();
}

FeatureRequestService::FeatureRequestService(CloudBackend *backend, QObject *parent)
    : QObject(parent), m_backend(backend ? backend : &CloudBackend::instance())
{
}

FeatureRequestService::FeatureRequestService(AccountSource account, QObject *parent)
    : QObject(parent), m_account(std::move(account))
{
}

CloudBackend &FeatureRequestService::backend() const
{
    return m_backend ? *m_backend : CloudBackend::instance();
}

QCoro::Task<std::optional<QString>> FeatureRequestService::getCurrentUserId()
{
    if (m_account) co_return m_account();
    CloudBackend &cloud = backend();
    if (const std::optional<QString> uid = cloud.currentUserId(); uid && !uid->isEmpty()) co_return uid;
    // Without an initialised back-end there is nobody to sign in (the board
    // then shows its unavailable state).
    if (!cloud.hasApp()) co_return std::nullopt;
    try {
        const QString uid = co_await cloud.signInAnonymouslyAsync();
        qDebug().noquote() << QStringLiteral("Signed in anonymously: ") + uid;
        co_return uid;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Firebase Auth Error: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<void> FeatureRequestService::ensureSignedIn()
{
    const std::optional<CloudUser> user = co_await FirebaseAuthSession::ensureUser(backend());
    if (!user) throw CloudError(QStringLiteral("permission-denied"), l10nText("accountScreenNotSignedIn"));
}

QCoro::Task<QString> FeatureRequestService::requireAccount()
{
    const std::optional<QString> uid = co_await getCurrentUserId();
    if (!uid || uid->isEmpty()) refuse("Unable to authenticate");
    co_return *uid;
}

QCoro::Task<bool> FeatureRequestService::isAdmin()
{
    try {
        const std::optional<QString> uid = co_await getCurrentUserId();
        co_return uid && !uid->isEmpty() && AppAdminConfig::isAdmin(uid);
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> FeatureRequestService::isModerator()
{
    try {
        const std::optional<QString> uid = co_await getCurrentUserId();
        if (!uid || uid->isEmpty()) co_return false;
        if (AppAdminConfig::isAdmin(uid) || AppAdminConfig::isConfiguredModerator(uid)) co_return true;
        if (m_account) co_return false;
        CommunityAdminService profiles(backend());
        const std::optional<CommunityUserProfile> profile = co_await profiles.getProfile(*uid);
        if (!profile) co_return false;
        cacheCommunityProfile(*profile);
        co_return profile->isModerator;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("⚠️ isModerator: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

bool FeatureRequestService::isUserModeratorSync(const QString &accountId)
{
    if (accountId.isEmpty()) return false;
    if (AppAdminConfig::isAdmin(accountId) || AppAdminConfig::isConfiguredModerator(accountId)) return true;
    const auto it = profileCache().constFind(accountId);
    return it != profileCache().constEnd() && it->isModerator;
}

bool FeatureRequestService::isUserExperiencedSync(const QString &accountId)
{
    const auto it = profileCache().constFind(accountId);
    return it != profileCache().constEnd() && it->isExperiencedUser;
}

void FeatureRequestService::cacheCommunityProfile(const CommunityUserProfile &profile)
{
    profileCache().insert(profile.uid, profile);
}

void FeatureRequestService::clearProfileCacheForTests()
{
    profileCache().clear();
}

QStringList FeatureRequestService::moderatorAccountIds()
{
    return AppAdminConfig::moderatorAccountIds();
}

void FeatureRequestService::setModeratorAccountIds(const QStringList &accountIds)
{
    AppAdminConfig::setModeratorAccountIds(accountIds);
}

FeatureFeed *FeatureRequestService::follow(FeatureFeed::Kind kind, CloudQuery query, bool signInFirst, QObject *parent)
{
    auto *feed = new FeatureFeed(kind, parent);
    followFeed(QPointer<CloudBackend>(&backend()), QPointer<FeatureFeed>(feed), std::move(query), signInFirst);
    return feed;
}

FeatureFeed *FeatureRequestService::getMyRequests(const QString &accountId, QObject *parent)
{
    return follow(FeatureFeed::Kind::requests,
                  CloudQuery{.collection = kRequestsPath,
                             .whereEqual = {{QStringLiteral("userId"), accountId.toStdString()}},
                             .orderBy = QStringLiteral("createdAt"),
                             .descending = true},
                  true, parent);
}

FeatureFeed *FeatureRequestService::getPopularRequests(QObject *parent)
{
    return follow(FeatureFeed::Kind::requests,
                  CloudQuery{.collection = kRequestsPath,
                             .orderBy = QStringLiteral("voteCount"),
                             .descending = true,
                             .filters = {CloudFilter{.field = QStringLiteral("status"),
                                                     .op = CloudFilter::Op::in,
                                                     .value = FeatureStatuses::openNames()}}},
                  true, parent);
}

FeatureFeed *FeatureRequestService::getComments(const QString &requestId, QObject *parent)
{
    return follow(
        FeatureFeed::Kind::comments,
        CloudQuery{.collection = kCommentsPath, .whereEqual = {{QStringLiteral("requestId"), requestId.toStdString()}}},
        false, parent);
}

FeatureFeed *FeatureRequestService::getActiveVotesFeed(const QString &accountId, QObject *parent)
{
    return follow(FeatureFeed::Kind::requests, openVotesQuery(accountId), true, parent);
}

QCoro::Task<FeatureRequestPage> FeatureRequestService::fetchCompletedPage(std::optional<CloudDocument> startAfter)
{
    co_await ensureSignedIn();
    CloudQuery query{.collection = kRequestsPath,
                     .orderBy = QStringLiteral("updatedAt"),
                     .descending = true,
                     .limit = kCompletedPageSize,
                     .filters = {CloudFilter{.field = QStringLiteral("status"),
                                             .op = CloudFilter::Op::in,
                                             .value = FeatureStatuses::closedNames()}},
                     .startAfter = std::move(startAfter)};
    const QList<CloudDocument> docs = co_await backend().queryDocuments(std::move(query));
    FeatureRequestPage page;
    for (const CloudDocument &d : docs) {
        page.requests.append(FeatureRequest::fromFirestore(d));
    }
    if (!docs.isEmpty()) page.cursor = docs.last();
    page.hasMore = docs.size() == kCompletedPageSize;
    co_return page;
}

QCoro::Task<int> FeatureRequestService::getActiveVoteCount(QString accountId)
{
    co_await ensureSignedIn();
    CloudQuery query = openVotesQuery(accountId);
    const QList<CloudDocument> docs = co_await backend().queryDocuments(std::move(query));
    co_return int(docs.size());
}

QCoro::Task<int> FeatureRequestService::getRemainingVotes(QString accountId)
{
    const int active = co_await getActiveVoteCount(std::move(accountId));
    co_return kVoteBudget - active;
}

QCoro::Task<void> FeatureRequestService::voteForRequest(QString requestId)
{
    const QString uid = co_await requireAccount();
    const int remaining = co_await getRemainingVotes(uid);
    if (remaining <= 0) refuse("No votes remaining. Remove a vote from another request first.");
    CloudBackend::TransactionBody body = [requestId, uid](CloudTransaction &tx) {
        return addVoteBody(tx, requestId, uid);
    };
    co_await backend().runTransaction(std::move(body));
}

QCoro::Task<void> FeatureRequestService::removeVote(QString requestId)
{
    const QString uid = co_await requireAccount();
    CloudBackend::TransactionBody body = [requestId, uid](CloudTransaction &tx) {
        return removeVoteBody(tx, requestId, uid);
    };
    co_await backend().runTransaction(std::move(body));
}

QCoro::Task<void> FeatureRequestService::toggleVote(QString requestId, QString accountId, FeatureRequest request)
{
    if (request.hasVoted(accountId)) {
        if (accountId == request.userId) co_return;
        co_await removeVote(std::move(requestId));
        co_return;
    }
    co_await voteForRequest(std::move(requestId));
}

QCoro::Task<void> FeatureRequestService::submitRequest(QList<FeatureAttachment> attachments, FeatureCategory category,
                                                       QString description, std::optional<QString> errorFingerprint,
                                                       std::optional<QString> submitterName, QString title)
{
    const QString uid = co_await requireAccount();
    if (category == FeatureCategory::bugFix && errorFingerprint && !errorFingerprint->isEmpty()) {
        std::optional<FeatureRequest> duplicate = co_await findOpenDuplicateBug(*errorFingerprint, title);
        if (duplicate) throw DuplicateOpenBugException(std::move(*duplicate));
    }
    const QMap<QString, QString> meta = ClientPlatform::supportMetadata();
    FeatureRequest r;
    r.userId = uid;
    r.submitterName = trimmedOrNone(submitterName);
    r.title = title.trimmed();
    r.description = description.trimmed();
    r.category = category;
    r.status = FeatureStatus::pending;
    r.voteCount = 1;
    r.voterIds = {uid};
    r.commentCount = 0;
    r.createdAt = QDateTime::currentDateTime();
    r.updatedAt = r.createdAt;
    r.attachments = std::move(attachments);
    r.platform = metadataValue(meta, QStringLiteral("platform"));
    r.appVersion = metadataValue(meta, QStringLiteral("appVersion"));
    r.errorFingerprint = errorFingerprint;
    json document = r.toFirestore();
    co_await backend().addDocument(kRequestsPath, std::move(document));
}

QCoro::Task<std::optional<FeatureRequest>> FeatureRequestService::findOpenDuplicateBug(QString fingerprint,
                                                                                       QString title)
{
    if (fingerprint.isEmpty()) co_return std::nullopt;
    const std::optional<QString> uid = co_await getCurrentUserId();
    if (!uid || uid->isEmpty()) co_return std::nullopt;
    CloudQuery query{.collection = kRequestsPath,
                     .whereEqual = {{QStringLiteral("userId"), uid->toStdString()}},
                     .orderBy = QStringLiteral("createdAt"),
                     .descending = true,
                     .limit = kDuplicateSearchDepth};
    const QList<CloudDocument> docs = co_await backend().queryDocuments(std::move(query));
    for (const CloudDocument &d : docs) {
        const FeatureRequest r = FeatureRequest::fromFirestore(d);
        if (!FeatureStatuses::isOpen(r.status) || r.category != FeatureCategory::bugFix) continue;
        if (ErrorReportService::looksLikeSameOpenBug(fingerprint, title, r.errorFingerprint, r.title)) co_return r;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> FeatureRequestService::canUserComment(QString requestId, QString accountId)
{
    if (co_await isAdmin()) co_return true;
    if (co_await isModerator()) co_return true;
    CloudQuery query{.collection = kCommentsPath,
                     .whereEqual = {{QStringLiteral("requestId"), requestId.toStdString()}},
                     .orderBy = QStringLiteral("createdAt"),
                     .descending = true,
                     .limit = kCommentsInARow};
    const QList<CloudDocument> docs = co_await backend().queryDocuments(std::move(query));
    int inARow = 0;
    for (const CloudDocument &d : docs) {
        const auto it = d.data.find("userId");
        if (it == d.data.end() || !it->is_string() || QString::fromStdString(it->get<std::string>()) != accountId)
            break;
        ++inARow;
    }
    co_return inARow < kCommentsInARow;
}

QCoro::Task<void> FeatureRequestService::addComment(QList<FeatureAttachment> attachments,
                                                    std::optional<QString> authorName, QString content,
                                                    QString requestId)
{
    const QString uid = co_await requireAccount();
    if (!co_await canUserComment(requestId, uid))
        refuse("You've posted 5 comments in a row. Please wait for another user to reply before commenting again.");
    const bool admin = co_await isAdmin();
    const bool moderator = co_await isModerator();
    const QMap<QString, QString> meta = ClientPlatform::supportMetadata();
    FeatureComment c;
    c.requestId = requestId;
    c.userId = uid;
    c.authorName = admin ? std::optional<QString>(QStringLiteral("Admin")) : trimmedOrNone(authorName);
    c.content = content.trimmed();
    c.isAdmin = admin;
    c.isModerator = moderator;
    c.createdAt = QDateTime::currentDateTime();
    c.attachments = std::move(attachments);
    c.platform = metadataValue(meta, QStringLiteral("platform"));
    c.appVersion = metadataValue(meta, QStringLiteral("appVersion"));
    QList<CloudBatchWrite> writes{
        CloudBatchWrite{.collection = kCommentsPath, .data = c.toFirestore()},
        CloudBatchWrite{.collection = kRequestsPath,
                        .id = requestId,
                        .data = json{{"commentCount", CloudFieldValue::increment(1)},
                                     {"updatedAt", CloudFieldValue::serverTimestamp()}},
                        .kind = CloudBatchWrite::Kind::update},
    };
    co_await backend().commitBatch(std::move(writes));
}

QCoro::Task<void> FeatureRequestService::deleteComment(QString commentId, QString requestId)
{
    const QString uid = co_await requireAccount();
    const std::optional<CloudDocument> doc = co_await backend().getDocument(kCommentsPath, commentId);
    if (!doc) co_return;
    const FeatureComment comment = FeatureComment::fromFirestore(*doc);
    if (comment.userId != uid && !AppAdminConfig::isAdmin(uid)) refuse("Not authorized to delete this comment");
    QList<CloudBatchWrite> writes{
        CloudBatchWrite{.collection = kCommentsPath, .id = commentId, .kind = CloudBatchWrite::Kind::remove},
        CloudBatchWrite{.collection = kRequestsPath,
                        .id = requestId,
                        .data = json{{"commentCount", CloudFieldValue::increment(-1)},
                                     {"updatedAt", CloudFieldValue::serverTimestamp()}},
                        .kind = CloudBatchWrite::Kind::update},
    };
    co_await backend().commitBatch(std::move(writes));
}

QCoro::Task<void> FeatureRequestService::deleteRequest(QString requestId)
{
    const QString uid = co_await requireAccount();
    const std::optional<CloudDocument> doc = co_await backend().getDocument(kRequestsPath, requestId);
    if (!doc) co_return;
    const FeatureRequest request = FeatureRequest::fromFirestore(*doc);
    if (request.userId != uid && !AppAdminConfig::isAdmin(uid)) refuse("Not authorized to delete this request");
    CloudQuery query{.collection = kCommentsPath,
                     .whereEqual = {{QStringLiteral("requestId"), requestId.toStdString()}}};
    const QList<CloudDocument> comments = co_await backend().queryDocuments(std::move(query));
    QList<CloudBatchWrite> writes;
    for (const CloudDocument &c : comments) {
        writes.append(CloudBatchWrite{.collection = kCommentsPath, .id = c.id, .kind = CloudBatchWrite::Kind::remove});
    }
    writes.append(CloudBatchWrite{.collection = kRequestsPath, .id = requestId, .kind = CloudBatchWrite::Kind::remove});
    co_await backend().commitBatch(std::move(writes));
}

QCoro::Task<void> FeatureRequestService::updateRequestStatus(QString requestId, FeatureStatus status)
{
    if (!co_await isAdmin()) refuse("Not authorized");
    json fields{{"status", FeatureStatuses::name(status).toStdString()},
                {"updatedAt", CloudFieldValue::serverTimestamp()}};
    co_await backend().updateDocument(kRequestsPath, requestId, std::move(fields));
}

QCoro::Task<void> FeatureRequestService::addAdminReply(QString requestId, QString reply)
{
    if (!co_await isAdmin()) refuse("Not authorized");
    json fields{{"adminReply", reply.trimmed().toStdString()}, {"updatedAt", CloudFieldValue::serverTimestamp()}};
    co_await backend().updateDocument(kRequestsPath, requestId, std::move(fields));
}

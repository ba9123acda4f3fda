#pragma once

#include "services/community/FeatureRecords.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class CloudBackend;
class CloudLiveQuery;
struct CloudDocument;
struct CloudQuery;

// A live list of the board: requests or comments, the latest value and why it
// stopped. Deleting it ends the listening. A long list's records are made on
// the thread pool; values and failures still arrive in the order they came.
class FeatureFeed : public QObject
{
    Q_OBJECT
public:
    enum class Kind { requests, comments };
    // Lists from this length on are read off the calling thread.
    static constexpr qsizetype kOffThreadDocuments = 128;

    explicit FeatureFeed(Kind kind, QObject *parent = nullptr);
    ~FeatureFeed() override;

    Kind kind() const { return m_kind; }
    bool hasValue() const { return m_hasValue; }
    const QList<FeatureRequest> &requests() const { return m_requests; }
    const QList<FeatureComment> &comments() const { return m_comments; }
    // The reason the list failed, none while it runs.
    const std::optional<QString> &error() const { return m_error; }

    // Fed by the service.
    void deliver(const QList<CloudDocument> &documents);
    void fail(const QString &error);

Q_SIGNALS:
    void updated();
    void failed(const QString &error);

private:
    struct Arrivals;
    struct Outcome;
    // Thread-safe: the records of the documents, long lists in pieces side by side.
    static Outcome read(Kind kind, QList<CloudDocument> documents);
    void apply(Outcome &&outcome);

    Kind m_kind;
    bool m_hasValue = false;
    QList<FeatureRequest> m_requests;
    QList<FeatureComment> m_comments;
    std::optional<QString> m_error;
    std::unique_ptr<Arrivals> m_arrivals;
};

// The community board's client: requests and support tickets, the three
// lists, votes within a budget, the comment thread with its limit, the staff
// actions and the role questions. Cheap: create one where needed.
class FeatureRequestService : public QObject
{
    Q_OBJECT
public:
    using AccountSource = std::function<std::optional<QString>()>;

    static constexpr int kVoteBudget = 5;
    static constexpr int kCompletedPageSize = 20;
    static constexpr int kCommentsInARow = 5;
    static constexpr int kDuplicateSearchDepth = 40;

    // Over the given back-end, or the process-wide one.
    explicit FeatureRequestService(CloudBackend *backend = nullptr, QObject *parent = nullptr);
    // Answers role questions for a fixed account (no sign-in).
    explicit FeatureRequestService(AccountSource account, QObject *parent = nullptr);

    CloudBackend &backend() const;

    // The signed-in account, signing in anonymously when nobody is; none when
    // that fails.
    QCoro::Task<std::optional<QString>> getCurrentUserId();
    QCoro::Task<bool> isAdmin();
    // Admins, listed moderators and accounts whose profile says so.
    QCoro::Task<bool> isModerator();
    static bool isUserModeratorSync(const QString &accountId);
    static bool isUserExperiencedSync(const QString &accountId);
    static void cacheCommunityProfile(const CommunityUserProfile &profile);
    static void clearProfileCacheForTests();

    // The configured moderators (a deployment setting, shared with the rules).
    static QStringList moderatorAccountIds();
    static void setModeratorAccountIds(const QStringList &accountIds);

    // Live lists, owned by `parent`.
    FeatureFeed *getMyRequests(const QString &accountId, QObject *parent);
    FeatureFeed *getPopularRequests(QObject *parent);
    FeatureFeed *getComments(const QString &requestId, QObject *parent);
    // The open requests that hold the account's vote; its size is the active count.
    FeatureFeed *getActiveVotesFeed(const QString &accountId, QObject *parent);

    QCoro::Task<FeatureRequestPage> fetchCompletedPage(std::optional<CloudDocument> startAfter = std::nullopt);
    QCoro::Task<int> getActiveVoteCount(QString accountId);
    QCoro::Task<int> getRemainingVotes(QString accountId);

    QCoro::Task<void> voteForRequest(QString requestId);
    QCoro::Task<void> removeVote(QString requestId);
    QCoro::Task<void> toggleVote(QString requestId, QString accountId, FeatureRequest request);

    QCoro::Task<void> submitRequest(QList<FeatureAttachment> attachments, FeatureCategory category, QString description,
                                    std::optional<QString> errorFingerprint, std::optional<QString> submitterName,
                                    QString title);
    QCoro::Task<std::optional<FeatureRequest>> findOpenDuplicateBug(QString fingerprint, QString title);

    QCoro::Task<bool> canUserComment(QString requestId, QString accountId);
    QCoro::Task<void> addComment(QList<FeatureAttachment> attachments, std::optional<QString> authorName,
                                 QString content, QString requestId);
    QCoro::Task<void> deleteComment(QString commentId, QString requestId);
    QCoro::Task<void> deleteRequest(QString requestId);
    QCoro::Task<void> updateRequestStatus(QString requestId, FeatureStatus status);
    QCoro::Task<void> addAdminReply(QString requestId, QString reply);

private:
    QCoro::Task<void> ensureSignedIn();
    QCoro::Task<QString> requireAccount();
    FeatureFeed *follow(FeatureFeed::Kind kind, CloudQuery query, bool signInFirst, QObject *parent);
    QCoro::Task<void> startFollowing(QPointer<FeatureFeed> feed, CloudQuery query, bool signInFirst);

    QPointer<CloudBackend> m_backend;
    AccountSource m_account;
};

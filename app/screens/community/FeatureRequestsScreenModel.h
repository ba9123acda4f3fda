/*
 * Declares the QML model behind the feature request board, with its state offered as properties
 * that share a single changed signal. QML calls start once and then the invokable actions; several
 * of these hand over to run... tasks that do the waiting and update the fields. Live lists are
 * read from feeds held by QPointer, while the completed list is collected page by page in the
 * model itself.
 */
#pragma once

#include "screens/community/CommunityFeedState.h"
#include "services/community/FeatureRecords.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

// Forward declarations are enough because the class holds these types only through pointers; the
// .cpp includes their headers.
class FeatureFeed;
class FeatureRequestService;

// The community board: the user and the admin flag, the live Popular and My
// Requests lists, the paged Completed list, the votes left, and voting.
class FeatureRequestsScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)
    Q_PROPERTY(bool userKnown READ userKnown NOTIFY changed)
    Q_PROPERTY(QString accountId READ accountId NOTIFY changed)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY changed)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY changed)
    Q_PROPERTY(QVariantList popular READ popular NOTIFY changed)
    Q_PROPERTY(QVariantList mine READ mine NOTIFY changed)
    Q_PROPERTY(QVariantList completed READ completed NOTIFY changed)
    Q_PROPERTY(CommunityFeedState::State popularState READ popularState NOTIFY changed)
    Q_PROPERTY(CommunityFeedState::State mineState READ mineState NOTIFY changed)
    Q_PROPERTY(CommunityFeedState::State completedState READ completedState NOTIFY changed)
    Q_PROPERTY(QString popularError READ popularError NOTIFY changed)
    Q_PROPERTY(QString mineError READ mineError NOTIFY changed)
    Q_PROPERTY(QString completedError READ completedError NOTIFY changed)
    Q_PROPERTY(bool completedHasMore READ completedHasMore NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(int remainingVotes READ remainingVotes NOTIFY changed)
    Q_PROPERTY(bool hasUnread READ hasUnread NOTIFY changed)
public:
    explicit FeatureRequestsScreenModel(QObject *parent = nullptr);
    ~FeatureRequestsScreenModel() override;

    bool unavailable() const { return m_unavailable; }
    // Turns true only after runStart has both the account and the admin flag.
    bool userKnown() const { return !m_accountId.isEmpty(); }
    QString accountId() const { return m_accountId; }
    bool isAdmin() const { return m_admin; }
    int currentTab() const { return m_tab; }
    void setCurrentTab(int tab);
    QVariantList popular() const;
    QVariantList mine() const;
    QVariantList completed() const;
    CommunityFeedState::State popularState() const;
    CommunityFeedState::State mineState() const;
    CommunityFeedState::State completedState() const;
    QString popularError() const;
    QString mineError() const;
    QString completedError() const { return m_completedError; }
    bool completedHasMore() const { return m_hasMore; }
    bool loadingMore() const { return m_loadingMore; }
    int remainingVotes() const;
    bool hasUnread() const;

    // Works once per model; later attempts go through retry.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleVote(const QVariantMap &row);
    // Marks the request seen and asks the screen to open it.
    Q_INVOKABLE void openRequest(const QVariantMap &row);
    // Drops the loaded pages and begins again with the first.
    Q_INVOKABLE void reloadCompleted();
    Q_INVOKABLE void loadMore();
    // The Completed list's scroll: within 240 units of the end loads the next page.
    Q_INVOKABLE void completedScrolled(double position, double maxExtent);
    Q_INVOKABLE void submitIdea();

    QCoro::Task<void> runStart();
    // Takes the row by value, since a reference could dangle once the task has suspended.
    QCoro::Task<void> runToggleVote(QVariantMap row);
    QCoro::Task<void> runLoadInitial();
    QCoro::Task<void> runLoadMore();

Q_SIGNALS:
    // Notifies for all properties at once, so one emission makes QML read each bound property
    // again, lists included.
    void changed();
    void message(const QString &text, const QString &tone);
    // Carries the account and the admin flag along, so the detail page needn't look them up again.
    void detailRequested(const QVariantMap &request, const QString &accountId, bool isAdmin);

private:
    CommunityFeedState::State feedState(const FeatureFeed *feed) const;
    QVariantList rows(const QList<FeatureRequest> &requests) const;

    // Shared with the tasks that call it, which may outlive this model.
    std::shared_ptr<FeatureRequestService> m_service;
    // Null until runStart has opened the feeds, and cleared by Qt when a feed is destroyed, so
    // test them before use.
    QPointer<FeatureFeed> m_popular;
    QPointer<FeatureFeed> m_mine;
    QPointer<FeatureFeed> m_votes;
    QString m_accountId;
    bool m_admin = false;
    bool m_unavailable = false;
    bool m_started = false;
    int m_tab = 0;
    QList<FeatureRequest> m_completed;
    // Where the next completed page continues; empty before the first page and during a reload.
    std::optional<CloudDocument> m_cursor;
    bool m_hasMore = true;
    // Starts true, so the Completed list shows as loading, not empty, before its first fetch.
    bool m_loading = true;
    bool m_loadingMore = false;
    QString m_completedError;
};

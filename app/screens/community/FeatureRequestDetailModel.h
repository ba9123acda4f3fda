#pragma once

#include "screens/community/CommunityFeedState.h"
#include "services/community/FeatureRecords.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

class FeatureFeed;
class FeatureRequestService;
class Preferences;

// One request with its live comment thread: the header as the opener held
// it, the comments with their badges, the composer's limit notice, and the
// actions of the author, the commenters and the admins.
class FeatureRequestDetailModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap request READ request WRITE setRequest NOTIFY changed)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY changed)
    Q_PROPERTY(bool isAdmin READ isAdmin WRITE setIsAdmin NOTIFY changed)
    Q_PROPERTY(bool mine READ mine NOTIFY changed)
    Q_PROPERTY(bool voted READ voted NOTIFY changed)
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    // Each comment's row carries its author's `role` (an AuthorRole) beside the comment.
    Q_PROPERTY(QVariantList comments READ comments NOTIFY changed)
    // "list", "empty" or "error" (the feed failed before its first value).
    Q_PROPERTY(CommunityFeedState::State commentsState READ commentsState NOTIFY changed)
    Q_PROPERTY(bool limitReached READ limitReached NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString savedName READ savedName NOTIFY changed)
    Q_PROPERTY(QString replyDraft READ replyDraft WRITE setReplyDraft NOTIFY changed)
    Q_PROPERTY(QVariantList statuses READ statuses CONSTANT)
public:
    // Who wrote a comment, as its bubble is coloured and badged.
    enum class AuthorRole { User, Moderator, Admin };
    Q_ENUM(AuthorRole)

    explicit FeatureRequestDetailModel(QObject *parent = nullptr);
    ~FeatureRequestDetailModel() override;

    QVariantMap request() const { return m_row; }
    void setRequest(const QVariantMap &row);
    QString accountId() const { return m_accountId; }
    void setAccountId(const QString &id);
    bool isAdmin() const { return m_admin; }
    void setIsAdmin(bool admin);
    bool mine() const;
    bool voted() const;
    QVariantList attachments() const;
    QString dateText() const;
    QVariantList comments() const;
    CommunityFeedState::State commentsState() const;
    bool limitReached() const { return m_limitReached; }
    bool sending() const { return m_sending; }
    QString savedName() const { return m_savedName; }
    QString replyDraft() const { return m_replyDraft; }
    void setReplyDraft(const QString &text);
    QVariantList statuses() const;

    // Starts the thread and the seen marks (once).
    Q_INVOKABLE void start();
    Q_INVOKABLE void sendComment(const QString &text, const QString &name, const QStringList &files);
    Q_INVOKABLE void deleteComment(const QString &commentId);
    Q_INVOKABLE void deleteRequest();
    Q_INVOKABLE void toggleVote();
    Q_INVOKABLE void setStatus(const QString &statusName);
    Q_INVOKABLE void saveReply(const QString &text);

    // A comment's text: whole up to 200 characters, else cut with "… ".
    Q_INVOKABLE static QString collapsedText(const QString &text);
    Q_INVOKABLE static bool isLong(const QString &text) { return text.size() > 200; }

    static void setPreferencesForTests(Preferences *preferences);

    QCoro::Task<void> runSend(QString text, QString name, QStringList files);
    QCoro::Task<void> runDeleteComment(QString commentId);
    QCoro::Task<void> runDeleteRequest();
    QCoro::Task<void> runToggleVote();
    QCoro::Task<void> runSetStatus(FeatureStatus status);
    QCoro::Task<void> runSaveReply(QString text);
    QCoro::Task<void> refreshLimit();

Q_SIGNALS:
    void changed();
    void message(const QString &text, const QString &tone, int durationMs);
    void closeRequested();

private:
    QCoro::Task<void> preloadProfiles(QStringList ids);
    void onComments();
    QVariantMap commentRow(const FeatureComment &comment) const;

    // Shared with the tasks that call it, which may outlive this model.
    std::shared_ptr<FeatureRequestService> m_service;
    QPointer<FeatureFeed> m_feed;
    QVariantMap m_row;
    std::optional<FeatureRequest> m_request;
    QString m_accountId;
    bool m_admin = false;
    bool m_started = false;
    bool m_limitReached = false;
    bool m_sending = false;
    QString m_savedName;
    QString m_replyDraft;
    QSet<QString> m_requestedProfiles;
};

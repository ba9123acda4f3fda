/*
 * Holds one feature request for its detail page, follows its comment feed, and carries out votes,
 * comments, deletions, status changes and admin replies. The opener sets the request, account id
 * and admin flag first; start then creates the service, records the seen marks and opens the feed,
 * whose updates pass through onComments to the changed signal. Actions run as QCoro tasks that may
 * outlive the model, so they hold the shared service themselves and test a QPointer before
 * touching members after an await. Failures of those actions reach the page through message.
 */
#include "screens/community/FeatureRequestDetailModel.h"

#include "l10n/L10nText.h"
#include "screens/community/CommunityScreenSupport.h"
#include "services/community/CommunityAdmin.h"
#include "services/community/FeatureAttachmentService.h"
#include "services/community/FeatureRequestNotificationService.h"
#include "services/community/FeatureRequestRows.h"
#include "services/community/FeatureRequestService.h"
#include "services/storage/Preferences.h"
#include "utils/AppAdminConfig.h"

#include <QDateTime>
#include <QDebug>

#include <exception>

using namespace CommunityScreenSupport;

namespace
{
// start reads the name under this key and runSend writes it, so a new value here would lose the
// names already stored.
const QString kSavedNameKey = QStringLiteral("feature_request_user_name");

// Returns a reference to the static pointer itself, so the same function serves for reading and
// for assigning. The pointer is shared by all instances in the process.
Preferences *&detailPreferences()
{
    static Preferences *prefs = nullptr;
    return prefs;
}

Preferences &namePrefs()
{
    // Looked up at each use instead of being stored, so a swapped pointer counts from the next
    // read or write on.
    return detailPreferences() ? *detailPreferences() : Preferences::instance();
}
} // namespace

FeatureRequestDetailModel::FeatureRequestDetailModel(QObject *parent) : QObject(parent) {}

FeatureRequestDetailModel::~FeatureRequestDetailModel() = default;

void FeatureRequestDetailModel::setPreferencesForTests(Preferences *preferences)
{
    // Only the address is kept: the caller still owns the object and must keep it alive while
    // models use it. Null switches back to Preferences::instance().
    detailPreferences() = preferences;
}

// A row that fromVariant can't turn into a request still becomes m_row, but m_request is then
// empty: mine and voted are false, attachments and dateText are empty, and the actions return
// without doing anything.
void FeatureRequestDetailModel::setRequest(const QVariantMap &row)
{
    m_row = row;
    m_request = FeatureRequestRows::fromVariant(row);
    // The draft is filled only while empty, so a newer row can't overwrite typing. A draft "Soon"
    // survives a row whose reply is "Done"; an empty draft becomes "Done".
    if (m_request && m_replyDraft.isEmpty()) m_replyDraft = m_request->adminReply.value_or(QString());
    Q_EMIT changed();
}

void FeatureRequestDetailModel::setAccountId(const QString &id)
{
    // An unchanged id sends no signal, which keeps bound properties from notifying each other in
    // circles. A new id doesn't rerun the limit check by itself.
    if (id == m_accountId) return;
    m_accountId = id;
    Q_EMIT changed();
}

void FeatureRequestDetailModel::setIsAdmin(bool admin)
{
    if (admin == m_admin) return;
    m_admin = admin;
    Q_EMIT changed();
}

void FeatureRequestDetailModel::setReplyDraft(const QString &text)
{
    if (text == m_replyDraft) return;
    m_replyDraft = text;
    Q_EMIT changed();
}

bool FeatureRequestDetailModel::mine() const
{
    // Without the empty check, a viewer with no account would match a request whose userId is
    // empty too.
    return m_request && !m_accountId.isEmpty() && m_request->userId == m_accountId;
}

bool FeatureRequestDetailModel::voted() const
{
    return m_request && !m_accountId.isEmpty() && m_request->hasVoted(m_accountId);
}

QVariantList FeatureRequestDetailModel::attachments() const
{
    if (!m_request) return {};
    // Filtering happens on the records, before conversion, so QML receives just the attachments
    // picked for this viewer's admin flag.
    return FeatureRequestRows::attachmentsToVariant(
        FeatureAttachment::visibleForViewer(m_request->attachments, m_admin));
}

QString FeatureRequestDetailModel::dateText() const
{
    // Worked out on each read. No timer runs here, so the shown age moves on only when changed
    // makes the bindings read it again.
    return m_request ? relativeTime(m_request->createdAt) : QString();
}

QVariantList FeatureRequestDetailModel::statuses() const
{
    // The property is declared CONSTANT, so the list must not depend on the model's state. The
    // "name" entry is the form that setStatus parses back.
    QVariantList out;
    for (FeatureStatus s : FeatureStatuses::all()) {
        out.append(QVariantMap{{QStringLiteral("name"), FeatureStatuses::name(s)},
                               {QStringLiteral("label"), FeatureStatuses::shownLabel(s)},
                               {QStringLiteral("color"), FeatureRequestRows::colorText(FeatureStatuses::color(s))}});
    }
    return out;
}

// For a text of 205 characters whose 199th and 200th are spaces, the first 200 are taken, the two
// spaces dropped, and the result is 198 characters plus the ellipsis. Exactly 200 characters come
// back whole, matching isLong.
QString FeatureRequestDetailModel::collapsedText(const QString &text)
{
    if (text.size() <= 200) return text;
    QString cut = text.left(200);
    // The empty test comes first because back() needs at least one character; 200 blanks would be
    // chopped down to nothing.
    while (!cut.isEmpty() && cut.back().isSpace()) {
        cut.chop(1);
    }
    return cut + QStringLiteral("… ");
}

void FeatureRequestDetailModel::start()
{
    // Without a request the flag stays unset, so start can be called again once setRequest has
    // supplied one.
    if (m_started || !m_request) return;
    m_started = true;
    m_service = std::make_shared<FeatureRequestService>(backend());
    if (const auto name = namePrefs().getString(kSavedNameKey); name && !name->isEmpty()) m_savedName = *name;
    FeatureRequestNotificationService &marks = FeatureRequestNotificationService::instance();
    marks.ensureLoaded();
    // Both marks apply when an admin opens their own request. They use the account and admin flag
    // of this moment, so both must be set before start; later changes don't mark again.
    if (mine()) marks.markAsSeen(*m_request);
    if (m_admin) marks.markAsSeenByAdmin(*m_request);
    m_feed = m_service->getComments(m_request->id, this);
    connect(m_feed, &FeatureFeed::updated, this, &FeatureRequestDetailModel::onComments);
    // The error text that failed carries is dropped here; commentsState asks the feed for its
    // error when QML reads it again.
    connect(m_feed, &FeatureFeed::failed, this, &FeatureRequestDetailModel::changed);
    // The returned task is dropped on purpose: a QCoro task starts running at once and finishes
    // without its handle.
    preloadProfiles({m_request->userId});
    refreshLimit();
    Q_EMIT changed();
}

void FeatureRequestDetailModel::onComments()
{
    QStringList ids;
    for (const FeatureComment &c : m_feed->comments()) {
        ids.append(c.userId);
    }
    // Authors who wrote several comments appear several times in ids; preloadProfiles skips the
    // repeats.
    preloadProfiles(ids);
    refreshLimit();
    Q_EMIT changed();
}

// Fetches the profiles one after another and puts those found into the service's cache. The ids
// are taken by value because the task still loops over them after the caller's list is gone.
QCoro::Task<void> FeatureRequestDetailModel::preloadProfiles(QStringList ids)
{
    QPointer<FeatureRequestDetailModel> self(this);
    CommunityAdminService profiles(*backend());
    bool found = false;
    for (const QString &id : ids) {
        // Checked in each round, since the await of the round before may have outlasted the model.
        if (!self) co_return;
        if (id.isEmpty() || m_requestedProfiles.contains(id)) continue;
        // Recorded before the await, so a feed update arriving meanwhile doesn't request the same
        // profile again. An id without a profile isn't asked for again either.
        m_requestedProfiles.insert(id);
        const std::optional<CommunityUserProfile> profile = co_await profiles.getProfile(id);
        if (profile) {
            FeatureRequestService::cacheCommunityProfile(*profile);
            found = true;
        }
    }
    // One signal for the whole batch, as each changed makes QML rebuild all comment rows.
    if (found && self) Q_EMIT changed();
}

QCoro::Task<void> FeatureRequestDetailModel::refreshLimit()
{
    if (!m_service || !m_request || m_accountId.isEmpty()) co_return;
    QPointer<FeatureRequestDetailModel> self(this);
    // Held by the task: Back may destroy this model while the service's call runs.
    const std::shared_ptr<FeatureRequestService> service = m_service;
    bool allowed = true;
    try {
        allowed = co_await service->canUserComment(m_request->id, m_accountId);
    } catch (const std::exception &) {
        // A failed check counts as allowed, so an error takes the limit notice away instead of
        // locking the composer.
        allowed = true;
    }
    // Nothing is signalled when the answer matches what is already shown; the pointer is tested
    // first because m_limitReached belongs to the model.
    if (!self || m_limitReached == !allowed) co_return;
    m_limitReached = !allowed;
    Q_EMIT changed();
}

CommunityFeedState::State FeatureRequestDetailModel::commentsState() const
{
    if (!m_feed) return CommunityFeedState::Empty;
    // An error counts only before the first value. Once comments have arrived, a later failure
    // leaves them on screen.
    if (!m_feed->hasValue()) return m_feed->error() ? CommunityFeedState::Error : CommunityFeedState::Empty;
    return m_feed->comments().isEmpty() ? CommunityFeedState::Empty : CommunityFeedState::List;
}

QVariantMap FeatureRequestDetailModel::commentRow(const FeatureComment &c) const
{
    const bool mineComment = !m_accountId.isEmpty() && c.userId == m_accountId;
    const bool byRequester = m_request && c.userId == m_request->userId;
    const bool authorAdmin = c.isAdmin || AppAdminConfig::isAdmin(c.userId);
    const bool authorModerator = c.isModerator || FeatureRequestService::isUserModeratorSync(c.userId);
    const bool authorExperienced = FeatureRequestService::isUserExperiencedSync(c.userId);
    // Admin outranks the rest: an admin commenting on their own request gets the admin badge
    // alone. An experienced user doing the same gets the experienced, "you" and "OP" badges, while
    // a moderator who is experienced gets those two and neither "you" nor "OP".
    QStringList badges;
    if (authorAdmin) badges.append(l10nText("adminBadge"));
    if (authorModerator && !authorAdmin) badges.append(l10nText("moderatorBadge"));
    if (authorExperienced && !authorAdmin) badges.append(l10nText("experiencedUserBadge"));
    if (mineComment && !authorAdmin && !authorModerator) badges.append(l10nText("youBadge"));
    if (byRequester && !authorAdmin && !authorModerator) badges.append(QStringLiteral("OP"));
    QVariantMap row = FeatureRequestRows::commentToVariant(c);
    const AuthorRole role = authorAdmin       ? AuthorRole::Admin
                            : authorModerator ? AuthorRole::Moderator
                                              : AuthorRole::User;
    row.insert(QStringLiteral("role"), int(role));
    row.insert(QStringLiteral("badges"), badges);
    row.insert(QStringLiteral("canDelete"), mineComment || m_admin);
    // Admins may delete any comment, but the manage actions are withheld for authors who are
    // admins themselves.
    row.insert(QStringLiteral("canManage"), m_admin && !authorAdmin);
    row.insert(QStringLiteral("dateText"), relativeTime(c.createdAt));
    row.insert(QStringLiteral("collapsed"), collapsedText(c.content));
    row.insert(QStringLiteral("long"), isLong(c.content));
    row.insert(QStringLiteral("attachments"),
               FeatureRequestRows::attachmentsToVariant(FeatureAttachment::visibleForViewer(c.attachments, m_admin)));
    return row;
}

QVariantList FeatureRequestDetailModel::comments() const
{
    QVariantList out;
    if (!m_feed) return out;
    for (const FeatureComment &c : m_feed->comments()) {
        out.append(commentRow(c));
    }
    return out;
}

void FeatureRequestDetailModel::sendComment(const QString &text, const QString &name, const QStringList &files)
{
    runSend(text, name, files);
}

QCoro::Task<void> FeatureRequestDetailModel::runSend(QString text, QString name, QStringList files)
{
    const QString content = text.trimmed();
    // Files without text are enough for a comment. While m_sending is set a second call ends here,
    // so a double tap posts once.
    if ((content.isEmpty() && files.isEmpty()) || !m_request || m_sending || !m_service) co_return;
    QPointer<FeatureRequestDetailModel> self(this);
    m_sending = true;
    Q_EMIT changed();
    const QString trimmedName = name.trimmed();
    if (!trimmedName.isEmpty()) {
        // Remembering the name is a side matter: if storing it throws, the comment is still sent.
        try {
            namePrefs().setString(kSavedNameKey, trimmedName);
        } catch (const std::exception &) {
        }
    }
    const FeatureRequest request = *m_request;
    // What the send needs after its awaits is copied here: Back may destroy
    // this model meanwhile, and the comment still goes out.
    const std::shared_ptr<FeatureRequestService> service = m_service;
    const bool admin = m_admin;
    const QString accountId = m_accountId;
    try {
        QList<FeatureAttachment> attachments;
        if (!files.isEmpty()) {
            FeatureAttachmentService uploader(*backend());
            // The time keeps uploads of separate comments on one request apart: id "r7" at
            // 1700000000000 ms gives "comment_r7_1700000000000".
            const QString scope = QStringLiteral("comment_") + request.id + QStringLiteral("_") +
                                  QString::number(QDateTime::currentMSecsSinceEpoch());
            // Uploading comes first because addComment takes the finished attachments. If it
            // throws, no comment is posted.
            attachments = co_await uploader.upload(files, scope);
        }
        std::optional<QString> author = trimmedName.isEmpty() ? std::nullopt : std::optional<QString>(trimmedName);
        co_await service->addComment(attachments, author, content, request.id);
        // The copy counts the comment just sent, since the request was read before it: 4 comments
        // become 5 in the seen mark.
        const FeatureRequest seen = request.copyWith(std::nullopt, std::nullopt, request.commentCount + 1);
        FeatureRequestNotificationService &marks = FeatureRequestNotificationService::instance();
        if (admin)
            marks.markAsSeenByAdmin(seen);
        else if (!accountId.isEmpty() && request.userId == accountId)
            marks.markAsSeen(seen);
        if (self) Q_EMIT message(QString(), QStringLiteral("sent"), 0);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Feature comment send failed: ") + errorText(e);
        if (self)
            Q_EMIT message(QStringLiteral("Could not post comment: ") + errorText(e), QStringLiteral("error"), 6000);
    }
    if (!self) co_return;
    // Reached after success and failure alike, because the catch block falls through. Leaving the
    // flag set would block later sends.
    m_sending = false;
    Q_EMIT changed();
}

void FeatureRequestDetailModel::deleteComment(const QString &commentId)
{
    runDeleteComment(commentId);
}

QCoro::Task<void> FeatureRequestDetailModel::runDeleteComment(QString commentId)
{
    // The service is not created here as in the request actions, because comments are listed only
    // after start has made it.
    if (!m_service || !m_request) co_return;
    QPointer<FeatureRequestDetailModel> self(this);
    const std::shared_ptr<FeatureRequestService> service = m_service;
    try {
        co_await service->deleteComment(commentId, m_request->id);
        if (self) Q_EMIT message(l10nText("commentDeleted"), QStringLiteral("success"), 4000);
    } catch (const std::exception &e) {
        if (self) Q_EMIT message(QStringLiteral("Error: ") + errorText(e), QStringLiteral("error"), 4000);
    }
}

void FeatureRequestDetailModel::deleteRequest()
{
    runDeleteRequest();
}

QCoro::Task<void> FeatureRequestDetailModel::runDeleteRequest()
{
    if (!m_request) co_return;
    // Created on demand, so the request can be deleted even if start hasn't run.
    if (!m_service) m_service = std::make_shared<FeatureRequestService>(backend());
    QPointer<FeatureRequestDetailModel> self(this);
    const std::shared_ptr<FeatureRequestService> service = m_service;
    try {
        co_await service->deleteRequest(m_request->id);
        if (!self) co_return;
        Q_EMIT closeRequested();
        Q_EMIT message(l10nText("requestDeleted"), QStringLiteral("success"), 4000);
    } catch (const std::exception &e) {
        if (self) Q_EMIT message(QStringLiteral("Error: ") + errorText(e), QStringLiteral("error"), 4000);
    }
}

void FeatureRequestDetailModel::toggleVote()
{
    runToggleVote();
}

QCoro::Task<void> FeatureRequestDetailModel::runToggleVote()
{
    if (!m_request || m_accountId.isEmpty()) co_return;
    if (!m_service) m_service = std::make_shared<FeatureRequestService>(backend());
    QPointer<FeatureRequestDetailModel> self(this);
    const std::shared_ptr<FeatureRequestService> service = m_service;
    try {
        // Success sends no message. m_request is left as it was, so voted() follows only when
        // setRequest brings a new row.
        co_await service->toggleVote(m_request->id, m_accountId, *m_request);
    } catch (const std::exception &e) {
        if (self) Q_EMIT message(QStringLiteral("Error: ") + errorText(e), QStringLiteral("error"), 4000);
    }
}

void FeatureRequestDetailModel::setStatus(const QString &statusName)
{
    runSetStatus(FeatureStatuses::fromString(statusName));
}

QCoro::Task<void> FeatureRequestDetailModel::runSetStatus(FeatureStatus status)
{
    if (!m_request) co_return;
    if (!m_service) m_service = std::make_shared<FeatureRequestService>(backend());
    QPointer<FeatureRequestDetailModel> self(this);
    const FeatureRequest request = *m_request;
    const std::shared_ptr<FeatureRequestService> service = m_service;
    try {
        co_await service->updateRequestStatus(request.id, status);
        // The mark needs the new status, which m_request doesn't hold yet, so it is made on a
        // changed copy and only after the update succeeded.
        FeatureRequestNotificationService::instance().markAsSeenByAdmin(request.copyWith(status));
        if (self)
            Q_EMIT message(l10nText("statusUpdated", {{QStringLiteral("status"), FeatureStatuses::shownLabel(status)}}),
                           QStringLiteral("success"), 4000);
    } catch (const std::exception &e) {
        if (self) Q_EMIT message(QStringLiteral("Error: ") + errorText(e), QStringLiteral("error"), 4000);
    }
}

void FeatureRequestDetailModel::saveReply(const QString &text)
{
    // Kept before the task starts, so the text stays in the draft if saving fails.
    m_replyDraft = text;
    runSaveReply(text);
}

QCoro::Task<void> FeatureRequestDetailModel::runSaveReply(QString text)
{
    if (!m_request) co_return;
    if (!m_service) m_service = std::make_shared<FeatureRequestService>(backend());
    QPointer<FeatureRequestDetailModel> self(this);
    const FeatureRequest request = *m_request;
    const std::shared_ptr<FeatureRequestService> service = m_service;
    try {
        co_await service->addAdminReply(request.id, text);
        // The service gets the text as typed, while the seen mark is made with the trimmed reply.
        FeatureRequestNotificationService::instance().markAsSeenByAdmin(request.copyWith(std::nullopt, text.trimmed()));
        if (self) Q_EMIT message(l10nText("replySaved"), QStringLiteral("success"), 4000);
    } catch (const std::exception &e) {
        if (self) Q_EMIT message(QStringLiteral("Error: ") + errorText(e), QStringLiteral("error"), 4000);
    }
}

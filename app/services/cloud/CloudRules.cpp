/*
 * Decides who may read, query, write or delete which documents and files. An answer is an optional
 * text: none allows the request, a text refuses it and says why. checkWrites judges a whole
 * commit: checkOneWrite sends each write to the rule of its top-level collection, and
 * checkCommentCounts then compares sums over all writes. Some rules look beyond their own write,
 * at the other writes of the commit or at documents asked from the CloudRuleStore. For the task
 * collections checkRead settles only the place; checkDocumentRead and checkQuery narrow access to
 * the writer's own documents.
 */
#include "services/cloud/CloudRules.h"

#include "models/AppTheme.h"
#include "services/downloads/SpeechDownloads.h"
#include "utils/AppAdminConfig.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <initializer_list>

using json = nlohmann::ordered_json;

namespace
{

// Votes on requests in these statuses count against the budget in openVotesOf; once a request has
// any other status, its votes no longer do.
const QStringList &openRequestStatuses()
{
    static const QStringList statuses{QStringLiteral("pending"), QStringLiteral("underReview"),
                                      QStringLiteral("planned"), QStringLiteral("inProgress"),
                                      QStringLiteral("testing")};
    return statuses;
}

// A missing field and a field that is not a string both read as empty, so callers can compare
// without testing the type first.
std::string ruleText(const json &document, const char *key)
{
    const auto it = document.find(key);
    return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
}

qint64 ruleCount(const json *document, const char *key)
{
    // No document counts as 0, so a document being created can be compared with its absent old
    // state.
    if (!document) return 0;
    const auto it = document->find(key);
    return it != document->end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

bool ruleIs(const std::optional<QString> &uid, const std::string &value)
{
    // The test for an empty uid matters: ruleText gives an empty string for a missing field, and
    // without the test an empty uid would match every document that lacks an owner.
    return uid && !uid->isEmpty() && uid->toStdString() == value;
}

QSet<QString> changedRuleKeys(const json &before, const json &after)
{
    QSet<QString> keys;
    // The first pass finds added and altered keys, the second removed ones: from {a:1, b:2} to
    // {a:1, c:3} the result is {b, c}. A change deep inside a value is reported under its
    // top-level key.
    for (auto it = after.begin(); it != after.end(); ++it) {
        const auto old = before.find(it.key());
        if (old == before.end() || *old != it.value()) keys.insert(QString::fromStdString(it.key()));
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key())) keys.insert(QString::fromStdString(it.key()));
    }
    return keys;
}

QSet<std::string> ruleStringSet(const json &document, const char *key)
{
    QSet<std::string> values;
    const auto it = document.find(key);
    if (it == document.end() || !it->is_array()) return values;
    for (const json &value : *it) {
        // An entry that is not a string enters as its JSON text instead of being skipped.
        values.insert(value.is_string() ? value.get<std::string>() : value.dump());
    }
    return values;
}

// A link whose host is this machine or a private network of the reader's
// (a name of "localhost", a loopback, private, link-local, shared or unset
// address): on a store that many machines read, each reader would fetch from
// a place of its own.
bool ruleLocalHost(const QUrl &link)
{
    const QString host = link.host().toLower();
    if (host == u"localhost" || host.endsWith(u".localhost")) return true;
    // QHostAddress only parses literal addresses and looks nothing up, so a host given by any
    // other name leaves the function as not local.
    QHostAddress address(host);
    if (address.isNull()) return false;
    bool mapped = false;
    const quint32 v4Mapped = address.toIPv4Address(&mapped);
    // An IPv4 address wrapped in IPv6 is unwrapped first; otherwise it would leave at the IPv4
    // protocol test below and never reach the range checks.
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol) address = QHostAddress(v4Mapped);
    if (address.isLoopback() || address.isLinkLocal() || address.isNull() || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6 || address.isUniqueLocalUnicast() || address.isSiteLocal())
        return true;
    if (address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    const quint32 v4 = address.toIPv4Address();
    // Compares only the leading bits of both numbers: with net 0x0A000000 and 8 bits, 0x0A010203
    // is shifted right by 24 to 0x0A and matches, while 0x0B010203 gives 0x0B and does not.
    const auto within = [v4](quint32 net, int bits) { return (v4 >> (32 - bits)) == (net >> (32 - bits)); };
    return within(0x0A000000, 8) || within(0xAC100000, 12) || within(0xC0A80000, 16) || within(0x64400000, 10) ||
           within(0x00000000, 8);
}

// Wraps the reason so that a refusal is a filled optional. Callers can therefore write "if
// (refused = check) return refused", and an empty optional, kAllowed, means go on. Read as a
// boolean, the result is true when the request is refused.
std::optional<QString> deny(const QString &reason)
{
    return reason;
}

const std::optional<QString> kAllowed = std::nullopt;

std::optional<QString> checkSize(const json &after)
{
    // dump without arguments writes compact JSON, so the limit counts the bytes of that text,
    // field names, quotes and braces included.
    if (qint64(after.dump().size()) > CloudRules::kMaxDocumentBytes) return deny(QStringLiteral("document too large"));
    return kAllowed;
}

// Counts (votes, comments, an attachment's size) are whole numbers from 0 to
// 2^53: a reader of another user's document must never meet 1e300, -5 or 2.5.
bool isStoredCount(const json &value)
{
    constexpr qint64 kMaxCount = qint64(1) << 53;
    // The unsigned case comes first because is_number_integer is true for unsigned values too, and
    // a value above the signed range would turn negative in the conversion below. Floating-point
    // numbers fail both tests, so even 2.0 is refused.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::uint64_t(kMaxCount);
    if (value.is_number_integer()) return value.get<qint64>() >= 0 && value.get<qint64>() <= kMaxCount;
    return false;
}

std::optional<QString> checkCounts(const json &after, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = after.find(key);
        // A missing or null count passes; only a value that is present has to be a count.
        if (it != after.end() && !it->is_null() && !isStoredCount(*it))
            return deny(QStringLiteral("field ") + QLatin1String(key) + QStringLiteral(" is not a count"));
    }
    const auto attachments = after.find("attachments");
    if (attachments == after.end() || !attachments->is_array()) return kAllowed;
    for (const json &attachment : *attachments) {
        if (!attachment.is_object()) continue;
        const auto size = attachment.find("sizeBytes");
        if (size != attachment.end() && !size->is_null() && !isStoredCount(*size))
            return deny(QStringLiteral("an attachment's sizeBytes is not a count"));
    }
    return kAllowed;
}

bool readsAsTheme(const json &document)
{
    // The parse is run only to see whether it throws; the theme it builds is dropped.
    try {
        (void)AppTheme::fromJson(document);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<QString> checkThemeWrite(const std::optional<QString> &uid, const CloudWriteRecord &write)
{
    // Theme ids begin with the uploader's uid and two underscores, so for uid "u1" the id
    // "u1__dark" makes the caller its uploader. This holds for a new theme as well, where there is
    // no old document to ask.
    const bool uploader = uid && !uid->isEmpty() && write.id.startsWith(*uid + QStringLiteral("__"));
    if (!write.after) {
        // For a deletion, the "uploadedBy" field of the old document also proves ownership, which
        // covers themes whose id lacks the uid prefix.
        if (uploader || CloudRules::isAdmin(uid) ||
            (write.before && ruleIs(uid, ruleText(*write.before, "uploadedBy"))))
            return kAllowed;
        return deny(QStringLiteral("only the uploader deletes a theme"));
    }
    const qint64 before = ruleCount(write.before ? &*write.before : nullptr, "downloadCount");
    const qint64 after = ruleCount(&*write.after, "downloadCount");
    if (uploader) {
        if (!ruleIs(uid, ruleText(*write.after, "uploadedBy"))) return deny(QStringLiteral("uploader must be self"));
        if (!readsAsTheme(*write.after)) return deny(QStringLiteral("not a theme"));
        // The uploader may save the theme with its count unchanged or raised by one: from 7, only
        // 7 and 8 pass. A new theme has an old count of 0 and so starts at 0 or 1.
        if (after != before && after != before + 1) return deny(QStringLiteral("download count moves by one"));
        return checkSize(*write.after);
    }
    // Everyone else may only count a download.
    if (!uid || !write.before) return deny(QStringLiteral("themes are written by their uploader"));
    // The set of changed keys must be exactly this one field, so a download cannot carry any other
    // edit along; from 7 only 8 passes.
    if (changedRuleKeys(*write.before, *write.after) != QSet<QString>{QStringLiteral("downloadCount")} ||
        after != before + 1)
        return deny(QStringLiteral("only the download count may rise by one"));
    return kAllowed;
}

// Looks through the commit for a comment write that justifies a moved comment count. An added
// comment must belong to the caller; for a removed one only the request has to match, since
// checkCommentWrite decides on its own who may delete it.
bool commentWriteFor(const QList<CloudWriteRecord> &writes, const QString &requestId, const std::optional<QString> &uid,
                     bool created)
{
    return std::any_of(writes.cbegin(), writes.cend(), [&](const CloudWriteRecord &w) {
        if (w.collection != QLatin1String("feature_comments")) return false;
        if (created) {
            return !w.before && w.after && ruleText(*w.after, "requestId") == requestId.toStdString() &&
                   ruleIs(uid, ruleText(*w.after, "userId"));
        }
        return w.before && !w.after && ruleText(*w.before, "requestId") == requestId.toStdString();
    });
}

int openVotesOf(const QString &uid, CloudRuleStore &store)
{
    json statuses = json::array();
    for (const QString &status : openRequestStatuses()) {
        statuses.push_back(status.toStdString());
    }
    // Both filters must hold, so this finds the requests that list the uid as a voter and are
    // still open. No limit is set because the size of the result is the answer.
    CloudQuery query{
        .collection = QStringLiteral("feature_requests"),
        .filters = {
            CloudFilter{
                .field = QStringLiteral("voterIds"), .op = CloudFilter::Op::arrayContains, .value = uid.toStdString()},
            CloudFilter{.field = QStringLiteral("status"), .op = CloudFilter::Op::in, .value = std::move(statuses)}}};
    return int(store.query(query).size());
}

std::optional<QString> checkRequestVotes(const std::optional<QString> &uid, const CloudWriteRecord &write,
                                         CloudRuleStore &store)
{
    const json &before = *write.before;
    const json &after = *write.after;
    const QSet<std::string> oldVoters = ruleStringSet(before, "voterIds");
    const QSet<std::string> newVoters = ruleStringSet(after, "voterIds");
    // Set differences show who joined and who left: from {a, b} to {a, b, c}, added is {c} and
    // removed is empty. The order of the voter list plays no part.
    const QSet<std::string> added = QSet<std::string>(newVoters).subtract(oldVoters);
    const QSet<std::string> removed = QSet<std::string>(oldVoters).subtract(newVoters);
    const qint64 delta = ruleCount(&after, "voteCount") - ruleCount(&before, "voteCount");
    const std::string self = uid ? uid->toStdString() : std::string();
    // The list and the number must move together: the caller joins, nobody leaves and the count
    // rises by exactly one. Changing only one of the two fields matches neither this branch nor
    // the next and is refused.
    if (added == QSet<std::string>{self} && removed.isEmpty() && delta == 1) {
        // The comparison is strict: a caller found on exactly kVoteBudget open requests still
        // passes.
        if (openVotesOf(*uid, store) > CloudRules::kVoteBudget) return deny(QStringLiteral("no votes remaining"));
        return kAllowed;
    }
    if (removed == QSet<std::string>{self} && added.isEmpty() && delta == -1) {
        // A new request starts with its submitter's vote, and this keeps that vote there for as
        // long as the request exists.
        if (ruleText(before, "userId") == self) return deny(QStringLiteral("the submitter's own vote stays"));
        return kAllowed;
    }
    return deny(QStringLiteral("a vote adds or removes only the caller"));
}

std::optional<QString> checkRequestWrite(const std::optional<QString> &uid, const CloudWriteRecord &write,
                                         const QList<CloudWriteRecord> &writes, CloudRuleStore &store)
{
    if (!uid || uid->isEmpty()) return deny(QStringLiteral("sign-in required"));
    const bool admin = CloudRules::isAdmin(uid);
    if (!write.after) {
        // With no new state there must be an old one, because checkWrites skips records that have
        // neither; the dereference depends on that.
        if (admin || ruleIs(uid, ruleText(*write.before, "userId"))) return kAllowed;
        return deny(QStringLiteral("only the submitter or an admin deletes a request"));
    }
    const json &after = *write.after;
    if (!write.before) {
        if (const auto refused = checkCounts(after, {"voteCount", "commentCount"})) return refused;
        // A missing list becomes null here and fails the comparison below, which wants an array
        // holding the caller's uid and nothing else. That one voter is why voteCount must start at
        // 1.
        const json voters = after.value("voterIds", json());
        const auto reply = after.find("adminReply");
        if (!ruleIs(uid, ruleText(after, "userId")) || ruleText(after, "status") != "pending" ||
            ruleCount(&after, "voteCount") != 1 || voters != json::array({uid->toStdString()}) ||
            ruleCount(&after, "commentCount") != 0 || (reply != after.end() && !reply->is_null()))
            return deny(QStringLiteral("a new request is the caller's own, pending, with only its vote"));
        return checkSize(after);
    }
    const QSet<QString> changed = changedRuleKeys(*write.before, after);
    static const QSet<QString> anyone{QStringLiteral("voteCount"), QStringLiteral("voterIds"),
                                      QStringLiteral("commentCount"), QStringLiteral("updatedAt")};
    static const QSet<QString> staff{QStringLiteral("status"), QStringLiteral("adminReply")};
    // Every changed key needs a permission of its own, so one field outside both sets refuses the
    // whole write, for admins too. The more exact rules for votes and comment counts follow only
    // after this.
    for (const QString &key : changed) {
        if (anyone.contains(key)) continue;
        if (staff.contains(key) && admin) continue;
        return deny(QStringLiteral("field ") + key + QStringLiteral(" is not the caller's to change"));
    }
    if (changed.contains(QStringLiteral("voteCount")) || changed.contains(QStringLiteral("commentCount"))) {
        // Counts are checked only when one of them changes, so an old document with an odd count
        // can still take other edits, such as a new status.
        if (const auto refused = checkCounts(after, {"voteCount", "commentCount"})) return refused;
    }
    // Either field alone triggers the vote check, so the number cannot move without the list or
    // the list without the number.
    if (changed.contains(QStringLiteral("voteCount")) || changed.contains(QStringLiteral("voterIds"))) {
        if (const auto refused = checkRequestVotes(uid, write, store)) return refused;
    }
    if (changed.contains(QStringLiteral("commentCount"))) {
        const qint64 delta = ruleCount(&after, "commentCount") - ruleCount(&*write.before, "commentCount");
        // Only steps of one are possible per write: from 3 the count may go to 4 with a new
        // comment of the caller's, or to 2 with a deleted one. Whether several writes share the
        // same comment is settled later by checkCommentCounts.
        const bool matched = (delta == 1 && commentWriteFor(writes, write.id, uid, true)) ||
                             (delta == -1 && commentWriteFor(writes, write.id, uid, false));
        if (!matched) return deny(QStringLiteral("the comment count moves only with a comment"));
    }
    return checkSize(after);
}

// Whether the same commit deletes the request as its submitter: the thread
// goes with the request, whoever wrote its comments. The request must be
// written once only, so a request made up inside the batch does not count.
bool requestDeletedBySubmitter(const QList<CloudWriteRecord> &writes, const std::string &requestId,
                               const std::optional<QString> &uid)
{
    int writesOfRequest = 0;
    bool deletedBySubmitter = false;
    for (const CloudWriteRecord &w : writes) {
        if (w.collection != QLatin1String("feature_requests") || w.id.toStdString() != requestId) continue;
        ++writesOfRequest;
        // Each matching write overwrites this answer, which does no harm because the result counts
        // only when there was exactly one such write.
        deletedBySubmitter = w.before && !w.after && ruleIs(uid, ruleText(*w.before, "userId"));
    }
    return writesOfRequest == 1 && deletedBySubmitter;
}

std::optional<QString> checkCommentWrite(const std::optional<QString> &uid, const CloudWriteRecord &write,
                                         const QList<CloudWriteRecord> &writes, CloudRuleStore &store)
{
    if (!uid || uid->isEmpty()) return deny(QStringLiteral("sign-in required"));
    const bool admin = CloudRules::isAdmin(uid);
    if (!write.after) {
        if (admin || ruleIs(uid, ruleText(*write.before, "userId"))) return kAllowed;
        // The caller is neither the author nor an admin at this point, so what remains is a
        // submitter who removes the request and its thread in one commit. A comment without a
        // request id cannot use this way.
        const std::string requestId = ruleText(*write.before, "requestId");
        if (!requestId.empty() && requestDeletedBySubmitter(writes, requestId, uid)) return kAllowed;
        return deny(QStringLiteral("only the author or an admin deletes a comment"));
    }
    if (write.before) return deny(QStringLiteral("comments are not edited"));
    const json &after = *write.after;
    // The empty key list leaves only the attachment sizes to check.
    if (const auto refused = checkCounts(after, {})) return refused;
    const bool moderator = CloudRules::isModerator(uid, store);
    const QString requestId = QString::fromStdString(ruleText(after, "requestId"));
    if (!ruleIs(uid, ruleText(after, "userId")) || requestId.isEmpty())
        return deny(QStringLiteral("a comment is the caller's own, on a request"));
    const auto flag = [&](const char *key) {
        const auto it = after.find(key);
        // A flag counts as claimed unless it is missing or exactly false. Null, 1 or "no" are
        // claims too, so a reader that treats such values loosely cannot be shown a role the
        // author lacks.
        return it != after.end() && !(it->is_boolean() && !it->get<bool>());
    };
    if ((flag("isAdmin") && !admin) || (flag("isModerator") && !moderator))
        return deny(QStringLiteral("role flags only for those who hold the role"));
    // The in-a-row count reads the thread by this time: a comment without it,
    // or dated far from now, would not be counted where it stands.
    const std::optional<qint64> createdAt = CloudTimestamp::millis(after.value("createdAt", json()));
    // millis gives a value only for a CloudTimestamp object, so a plain number is refused like a
    // missing time. The allowed distance works in both directions, past and future.
    if (!createdAt || std::abs(*createdAt - QDateTime::currentMSecsSinceEpoch()) > CloudRules::kCommentClockSkewMs)
        return deny(QStringLiteral("a comment carries the time it is written"));
    if (!admin && !moderator) {
        // Reads the newest comments of the thread first. The limit is one above kCommentsInARow
        // because the comment being written may be among the results and is skipped in the loop,
        // which still leaves enough others to reach the limit.
        CloudQuery query{.collection = QStringLiteral("feature_comments"),
                         .whereEqual = {{QStringLiteral("requestId"), requestId.toStdString()}},
                         .orderBy = QStringLiteral("createdAt"),
                         .descending = true,
                         .limit = CloudRules::kCommentsInARow + 1};
        int inARow = 0;
        for (const CloudDocument &comment : store.query(query)) {
            if (comment.id == write.id) continue;
            // The run ends at the first comment by somebody else; older comments of the caller
            // behind it do not count.
            if (inARow >= CloudRules::kCommentsInARow || !ruleIs(uid, ruleText(comment.data, "userId"))) break;
            ++inARow;
        }
        if (inARow >= CloudRules::kCommentsInARow) return deny(QStringLiteral("five comments in a row"));
    }
    return checkSize(after);
}

// Over the whole commit, each request's comment count moves by exactly the
// comments the commit adds to it less those it removes: one comment cannot
// carry several increments.
std::optional<QString> checkCommentCounts(const QList<CloudWriteRecord> &writes)
{
    QHash<std::string, qint64> moved;
    QHash<std::string, qint64> comments;
    for (const CloudWriteRecord &w : writes) {
        if (w.collection == QLatin1String("feature_requests") && w.before && w.after) {
            const qint64 delta = ruleCount(&*w.after, "commentCount") - ruleCount(&*w.before, "commentCount");
            // Sums the steps per request over the commit. Two writes of one request, from 3 to 4
            // and from 4 to 5, give 2; with a single new comment the other sum is 1 and the commit
            // is refused.
            if (delta != 0) moved[w.id.toStdString()] += delta;
        } else if (w.collection == QLatin1String("feature_comments")) {
            // An added and a removed comment on the same request cancel out, and a replaced
            // comment would add nothing.
            if (!w.before && w.after) comments[ruleText(*w.after, "requestId")] += 1;
            if (w.before && !w.after) comments[ruleText(*w.before, "requestId")] -= 1;
        }
    }
    for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
        // value() gives 0 for a request without comment writes, so a count that moved with no
        // comment at all is refused here as well.
        if (it.value() != comments.value(it.key()))
            return deny(QStringLiteral("the comment count moves only with a comment"));
    }
    return kAllowed;
}

// Places whose documents are their writer's ("uid") alone.
bool writersOwnPlace(const QString &collection)
{
    return collection == u"search_tasks" || collection == u"sandbox_tasks";
}

enum class AttachmentKind { none, photo, video, log };

AttachmentKind attachmentKindOf(const QString &path)
{
    // suffix() takes what follows the last dot, and lower case makes "shot.JPG" a photo. A name
    // without a dot has an empty suffix and falls through to none.
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QStringList photos{"jpg", "jpeg", "png", "gif", "webp", "heic", "heif"};
    static const QStringList videos{"mp4", "mov", "m4v", "webm", "avi", "mkv"};
    if (photos.contains(suffix)) return AttachmentKind::photo;
    if (videos.contains(suffix)) return AttachmentKind::video;
    if (suffix == u"log" || suffix == u"txt") return AttachmentKind::log;
    return AttachmentKind::none;
}

// "backups" or "feature_requests" objects: the area and its owner, or none
// for any other path.
std::optional<std::pair<QString, QString>> fileArea(const QString &path)
{
    // "backups/u1/a.zip" gives the area "backups" and owner "u1"; "feature_requests/u1/r1/a.png"
    // gives "feature_requests" and "u1". The number of parts must fit exactly. Empty, "." and ".."
    // parts are refused, so the owner read here cannot be undone by a later step up in the path.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.contains(QString()) || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return std::nullopt;
    if (parts.size() == 3 && parts[0] == u"backups") return std::make_pair(parts[0], parts[1]);
    if (parts.size() == 4 && parts[0] == u"feature_requests") return std::make_pair(parts[0], parts[1]);
    return std::nullopt;
}

std::optional<QString> checkOneWrite(const std::optional<QString> &uid, const CloudWriteRecord &write,
                                     const QList<CloudWriteRecord> &writes, CloudRuleStore &store)
{
    const QStringList parts = write.collection.split(QLatin1Char('/'));
    // split returns at least one part even for an empty string, so first() is valid here.
    const QString &top = parts.first();
    const bool signedIn = uid && !uid->isEmpty();
    if (top == u"users" || top == u"backups") {
        // Below a user the owner is the second part of the path, as in "users/u1/backups"; in the
        // top-level collection itself the document id is the owner.
        const QString owner = parts.size() >= 2 ? parts[1] : write.id;
        if (!signedIn || *uid != owner) return deny(QStringLiteral("only the owner writes here"));
        return write.after ? checkSize(*write.after) : kAllowed;
    }
    // Only the two owner places above have subcollections; a deeper path under any other name is
    // refused before the rules by collection.
    if (parts.size() != 1) return deny(QStringLiteral("no such place"));
    if (top == u"themes") return checkThemeWrite(uid, write);
    if (top == u"feature_requests") return checkRequestWrite(uid, write, writes, store);
    if (top == u"feature_comments") return checkCommentWrite(uid, write, writes, store);
    if (top == u"user_community_profiles") {
        if (!CloudRules::isAdmin(uid)) return deny(QStringLiteral("profiles are written by admins"));
        return write.after ? checkSize(*write.after) : kAllowed;
    }
    if (top == u"changelog") {
        // An old state means an edit or a deletion, and both need an admin; a new entry needs a
        // publisher.
        const bool allowed = write.before ? CloudRules::isAdmin(uid) : CloudRules::isPublisher(uid);
        if (!allowed) return deny(QStringLiteral("publishers add, admins delete"));
        return write.after ? checkSize(*write.after) : kAllowed;
    }
    if (top == u"voice_catalog") {
        if (!CloudRules::isAdmin(uid) && !CloudRules::isModerator(uid, store))
            return deny(QStringLiteral("the voice catalogue is written by admins and moderators"));
        // Every app that reads the catalogue downloads from this link; on a
        // shared store a loopback link would point at each reader's own machine.
        if (write.after) {
            const QUrl link(QString::fromStdString(ruleText(*write.after, "downloadUrl")));
            // isAllowedSource applies on every store. The demand for https and a host that is not
            // local is added only when many machines share the store, so a store of one machine
            // may still name a local address if isAllowedSource accepts it.
            if (!SpeechDownloads::isAllowedSource(link) ||
                (store.sharedByManyMachines() && (link.scheme().toLower() != u"https" || ruleLocalHost(link))))
                return deny(QStringLiteral("a voice pack's download link must be https to a public host"));
        }
        return write.after ? checkSize(*write.after) : kAllowed;
    }
    if (top == u"benchmarks" || top == u"search_tasks" || top == u"sandbox_tasks") {
        // Shared records and tool tasks carry their writer's id in "uid".
        const json &state = write.after ? *write.after : *write.before;
        // On an edit both states must carry the caller's uid: the new one so that nobody writes in
        // another's name, the old one so that nobody takes over a record. A deletion is judged by
        // the old state alone.
        if (!signedIn || !ruleIs(uid, ruleText(state, "uid")) ||
            (write.before && !ruleIs(uid, ruleText(*write.before, "uid"))))
            return deny(QStringLiteral("records are the writer's own"));
        return write.after ? checkSize(*write.after) : kAllowed;
    }
    return deny(QStringLiteral("no such place"));
}

} // namespace

namespace CloudRules
{

bool isAdmin(const std::optional<QString> &uid)
{
    return uid && !uid->isEmpty() && AppAdminConfig::isAdmin(uid);
}

bool isModerator(const std::optional<QString> &uid, CloudRuleStore &store)
{
    if (!uid || uid->isEmpty()) return false;
    // The configured roles are asked first, so the store is read only for callers who are not
    // settled by the configuration.
    if (isAdmin(uid) || AppAdminConfig::isConfiguredModerator(uid)) return true;
    const std::optional<json> profile = store.document(QStringLiteral("user_community_profiles"), *uid);
    if (!profile) return false;
    const auto it = profile->find("isModerator");
    // Only a real boolean true grants the role; a missing profile, a missing field, 1 or "true" do
    // not.
    return it != profile->end() && it->is_boolean() && it->get<bool>();
}

bool isPublisher(const std::optional<QString> &uid)
{
    return uid && !uid->isEmpty() && AppAdminConfig::isChangelogPublisher(uid);
}

std::optional<QString> checkRead(const std::optional<QString> &uid, const QString &collection, const QString &id)
{
    const QStringList parts = collection.split(QLatin1Char('/'));
    const QString &top = parts.first();
    const bool signedIn = uid && !uid->isEmpty();
    if (top == u"users" || top == u"backups") {
        const QString owner = parts.size() >= 2 ? parts[1] : id;
        if (signedIn && owner == *uid) return kAllowed;
        return deny(QStringLiteral("only the owner reads here"));
    }
    if (parts.size() != 1) return deny(QStringLiteral("no such place"));
    static const QStringList everyone{QStringLiteral("themes"),           QStringLiteral("feature_requests"),
                                      QStringLiteral("feature_comments"), QStringLiteral("user_community_profiles"),
                                      QStringLiteral("changelog"),        QStringLiteral("voice_catalog"),
                                      QStringLiteral("benchmarks")};
    // These collections are open to read without signing in.
    if (everyone.contains(top)) return kAllowed;
    // Being signed in is enough for the place only. Whose task it is can be told from the document
    // or the query, so a caller of this function needs checkDocumentRead or checkQuery as well.
    if ((top == u"search_tasks" || top == u"sandbox_tasks") && signedIn) return kAllowed;
    return deny(QStringLiteral("no such place"));
}

std::optional<QString> checkWrites(const std::optional<QString> &uid, const QList<CloudWriteRecord> &writes,
                                   CloudRuleStore &store)
{
    for (const CloudWriteRecord &write : writes) {
        // A record with neither state changes nothing, for instance when a document that did not
        // exist is deleted. Skipping it also lets the rules dereference the old state whenever the
        // new one is missing.
        if (!write.before && !write.after) continue;
        if (auto refused = checkOneWrite(uid, write, writes, store)) return refused;
    }
    // The sums come last, once each write has passed alone: a single write can look right while
    // several of them lean on the same comment.
    return checkCommentCounts(writes);
}

std::optional<QString> checkDocumentRead(const std::optional<QString> &uid, const QString &collection,
                                         const json &document)
{
    // Documents outside the two task collections pass at once; whether their place may be read is
    // for checkRead to say.
    if (!writersOwnPlace(collection) || isAdmin(uid)) return kAllowed;
    if (ruleIs(uid, ruleText(document, "uid"))) return kAllowed;
    return deny(QStringLiteral("tasks are read by their writer"));
}

std::optional<QString> checkQuery(const std::optional<QString> &uid, const CloudQuery &query)
{
    // This also turns away callers who are not signed in from the task collections, so the uid
    // compared below is a real one.
    if (auto refused = checkRead(uid, query.collection)) return refused;
    if (!writersOwnPlace(query.collection) || isAdmin(uid)) return kAllowed;
    const json self = uid ? json(uid->toStdString()) : json();
    // One equality condition on "uid" is enough, because a document must pass all conditions of a
    // query and further ones can only narrow the result. An `in` filter does not count, even if
    // its list holds just the caller.
    const bool ownOnly =
        std::any_of(query.whereEqual.cbegin(), query.whereEqual.cend(),
                    [&](const auto &condition) { return condition.first == u"uid" && condition.second == self; }) ||
        std::any_of(query.filters.cbegin(), query.filters.cend(), [&](const CloudFilter &filter) {
            return filter.field == u"uid" && filter.op == CloudFilter::Op::equal && filter.value == self;
        });
    if (!ownOnly) return deny(QStringLiteral("tasks are queried by their writer, with uid equal to the caller"));
    return kAllowed;
}

bool isLogObject(const QString &path, const QString &contentType)
{
    // Either sign is enough: a text content type under any name, or a log suffix with any content
    // type.
    return contentType.startsWith(QLatin1String("text/")) || attachmentKindOf(path) == AttachmentKind::log;
}

std::optional<QString> checkFileWrite(const std::optional<QString> &uid, const QString &path, qint64 size,
                                      const QString &contentType)
{
    (void)contentType;
    const auto area = fileArea(path);
    if (!area) return deny(QStringLiteral("no such place"));
    if (!uid || uid->isEmpty() || area->second != *uid) return deny(QStringLiteral("only the owner uploads here"));
    // Backups have one size limit whatever their suffix; the kinds below matter only for files of
    // feature requests.
    if (area->first == u"backups") return size <= kMaxBackupBytes ? kAllowed : deny(QStringLiteral("backup too large"));
    // The limit follows the suffix of the path alone; the content type plays no part in an upload.
    switch (attachmentKindOf(path)) {
    case AttachmentKind::photo:
        return size <= kMaxPhotoBytes ? kAllowed : deny(QStringLiteral("photo too large"));
    case AttachmentKind::video:
        return size <= kMaxVideoBytes ? kAllowed : deny(QStringLiteral("video too large"));
    case AttachmentKind::log:
        return size <= kMaxLogBytes ? kAllowed : deny(QStringLiteral("log too large"));
    case AttachmentKind::none:
        break;
    }
    return deny(QStringLiteral("only photos, videos and logs"));
}

std::optional<QString> checkFileRead(const std::optional<QString> &uid, const QString &path, const QString &owner,
                                     const QString &contentType)
{
    const auto area = fileArea(path);
    if (!area) return deny(QStringLiteral("no such place"));
    // Three ids must agree: the caller, the given owner of the file and the owner named in the
    // path. If the last two differ, nobody counts as the owner.
    const bool own = uid && !uid->isEmpty() && *uid == owner && owner == area->second;
    if (area->first == u"backups") return own ? kAllowed : deny(QStringLiteral("only the owner reads a backup"));
    // Other attachments of feature requests can be read by everyone, signed in or not; only logs
    // are held back.
    if (isLogObject(path, contentType) && !own && !isAdmin(uid))
        return deny(QStringLiteral("logs are read by their uploader and admins"));
    return kAllowed;
}

std::optional<QString> checkFileDelete(const std::optional<QString> &uid, const QString &path, const QString &owner)
{
    const auto area = fileArea(path);
    if (!area) return deny(QStringLiteral("no such place"));
    const bool own = uid && !uid->isEmpty() && *uid == owner && owner == area->second;
    // Admins may remove attachments of feature requests, but a backup is left to its owner alone.
    if (own || (area->first == u"feature_requests" && isAdmin(uid))) return kAllowed;
    return deny(QStringLiteral("only the owner deletes a file"));
}

} // namespace CloudRules

/*
 * Converts the records of the feature board between their JSON documents and C++ values: requests,
 * comments, attachments and community profiles. Two tables hold the names and labels of statuses
 * and categories, and the lookups, lists and parsers all run over them. Requests, comments and
 * attachments share readers in which an absent or null field gives a default and a wrong kind of
 * value throws FeatureMappingError; profiles are read more leniently. Dates pass through
 * FeatureDates, which accepts several stored forms and keeps a time zone cache per thread.
 */
#include "services/community/FeatureRecords.h"

#include "services/cloud/CloudDocument.h"
#include "utils/ZoneTimeCache.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

using json = nlohmann::ordered_json;

namespace
{

// One status with all that is known of it. The name is what gets stored, the label is for display,
// and both must be plain Latin-1 because they are read with fromLatin1.
struct StatusRow {
    FeatureStatus value;
    const char *name;
    const char *label;
    bool open;
    quint32 color;
};

// The order matters: all() returns it, and the first row is the default for an unknown status,
// here and by index 0 in FeatureRequest::fromFirestore.
const StatusRow kStatusRows[] = {
    {FeatureStatus::pending, "pending", "Pending", true, 0xFF9E9E9E},
    {FeatureStatus::underReview, "underReview", "Under Review", true, 0xFF42A5F5},
    {FeatureStatus::planned, "planned", "Planned", true, 0xFF7E57C2},
    {FeatureStatus::inProgress, "inProgress", "In Progress", true, 0xFFFFA726},
    {FeatureStatus::testing, "testing", "Testing", true, 0xFF26C6DA},
    {FeatureStatus::completed, "completed", "Completed", false, 0xFF66BB6A},
    {FeatureStatus::declined, "declined", "Declined", false, 0xFFEF5350},
};

struct CategoryRow {
    FeatureCategory value;
    const char *name;
    const char *label;
};

// "Other" is the default by its index 4, in categoryRow and in FeatureRequest::fromFirestore. A
// row added before it shifts that index, and both places must follow.
const CategoryRow kCategoryRows[] = {
    {FeatureCategory::uiUx, "uiUx", "UI/UX"},
    {FeatureCategory::newFeature, "newFeature", "New Feature"},
    {FeatureCategory::improvement, "improvement", "Improvement"},
    {FeatureCategory::bugFix, "bugFix", "Bug Fix"},
    {FeatureCategory::other, "other", "Other"},
};

const StatusRow &statusRow(FeatureStatus status)
{
    for (const StatusRow &row : kStatusRows) {
        if (row.value == status) return row;
    }
    // Reached for a value outside the enum's rows, so the caller gets a valid row in any case.
    return kStatusRows[0];
}

const CategoryRow &categoryRow(FeatureCategory category)
{
    for (const CategoryRow &row : kCategoryRows) {
        if (row.value == category) return row;
    }
    return kCategoryRows[4];
}

[[noreturn]] void wrongKind(const char *key, const char *expected)
{
    // Gives messages such as: field "title" is not a text.
    throw FeatureMappingError(std::string("field \"") + key + "\" is not " + expected);
}

// Makes absent and null the same case, a null pointer, which the readers turn into their defaults.
// The result points into the given data and is valid only while that data is unchanged.
const json *recordField(const json &data, const char *key)
{
    if (!data.is_object()) return nullptr;
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) return nullptr;
    return &*it;
}

// The readers of one field's value (null: the field is absent or null).
QString textOf(const json *value, const char *key)
{
    if (!value) return {};
    if (!value->is_string()) wrongKind(key, "a text");
    const std::string &text = value->get_ref<const std::string &>();
    // The length is passed along, so a zero character inside the text does not cut it short.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::optional<QString> optionalTextOf(const json *value, const char *key)
{
    // Keeps an absent field (none) apart from a stored empty text.
    if (!value) return std::nullopt;
    return textOf(value, key);
}

// The fields read this way are counts (votes, comments, bytes), written by
// other users' clients: read into 0..2^53 so that no value (1e300, NaN,
// -3, an unsigned past the signed range) reaches an undefined conversion or
// shows a negative count.
qint64 integerOf(const json *value, const char *key)
{
    // Up to 2^53 a double holds every whole number exactly, so the limit is the same whether the
    // count was stored as an integer or a float.
    constexpr qint64 kMaxCount = qint64(1) << 53;
    if (!value) return 0;
    // Must come before the signed check, because the library's is_number_integer() is also true
    // for unsigned numbers, and one past the signed range would turn negative there.
    if (value->is_number_unsigned()) return qint64(std::min<std::uint64_t>(value->get<std::uint64_t>(), kMaxCount));
    // A stored -3 becomes 0.
    if (value->is_number_integer()) return std::clamp<qint64>(value->get<qint64>(), 0, kMaxCount);
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // NaN needs its own test: it compares false with everything and would otherwise get
        // through to the conversion.
        if (std::isnan(number) || number <= 0) return 0;
        // Fractions are cut, so 2.9 gives 2; 1e300 and infinity stop at the limit before the
        // conversion.
        return number >= double(kMaxCount) ? kMaxCount : qint64(std::trunc(number));
    }
    wrongKind(key, "a number");
}

bool flagOf(const json *value, const char *key)
{
    if (!value) return false;
    // Strict: a stored 1 or "true" is an error and not a yes.
    if (!value->is_boolean()) wrongKind(key, "a truth value");
    return value->get<bool>();
}

QStringList textListOf(const json *value, const char *key)
{
    if (!value) return {};
    if (!value->is_array()) wrongKind(key, "a list");
    QStringList out;
    out.reserve(qsizetype(value->size()));
    for (const json &element : *value) {
        // One wrong element fails the whole list. That includes a null element, though a null in
        // place of the list gives an empty one.
        if (!element.is_string()) wrongKind(key, "a list of texts");
        const std::string &text = element.get_ref<const std::string &>();
        out.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    return out;
}

// A stored name (or label) as the status or category it names; the default
// for an absent field or a text that names none. Compared as stored, with no
// text made for it.
template <typename Row, std::size_t N>
auto storedChoice(const json *value, const char *key, const Row (&rows)[N], std::size_t fallback)
{
    // The fallback is an index into the rows, not an enum value.
    if (!value) return rows[fallback].value;
    if (!value->is_string()) wrongKind(key, "a text");
    const std::string &text = value->get_ref<const std::string &>();
    for (const Row &row : rows) {
        // Accepts both forms, so "inProgress" and "In Progress" give the same status. The
        // comparison is exact: "in progress" matches neither and gives the default.
        if (text == row.name || text == row.label) return row.value;
    }
    return rows[fallback].value;
}

// This and the next three readers look a field up by name, for the smaller records; requests go
// through RequestFields instead.
QString recordText(const json &data, const char *key)
{
    return textOf(recordField(data, key), key);
}

std::optional<QString> recordOptionalText(const json &data, const char *key)
{
    return optionalTextOf(recordField(data, key), key);
}

qint64 recordInteger(const json &data, const char *key)
{
    return integerOf(recordField(data, key), key);
}

bool recordFlag(const json &data, const char *key)
{
    return flagOf(recordField(data, key), key);
}

// The fields of a request document, found in one pass over its members
// (a lookup per field searched the members again for each).
struct RequestFields {
    // The order must be that of kNames, since a field's number is its index there. The last
    // enumerator is no field; it gives the size of both arrays.
    enum Field {
        userId,
        submitterName,
        title,
        description,
        category,
        status,
        voteCount,
        voterIds,
        adminReply,
        commentCount,
        createdAt,
        updatedAt,
        attachments,
        platform,
        appVersion,
        errorFingerprint,
        count
    };
    static constexpr std::string_view kNames[count] = {
        "userId",      "submitterName", "title",      "description",     "category",  "status",
        "voteCount",   "voterIds",      "adminReply", "commentCount",    "createdAt", "updatedAt",
        "attachments", "platform",      "appVersion", "errorFingerprint"};

    // Keeps pointers into the given data, so the data must outlive this object and stay unchanged.
    // Data that is not an object leaves every field absent.
    explicit RequestFields(const json &data)
    {
        if (!data.is_object()) return;
        for (const auto &member : data.get_ref<const json::object_t &>()) {
            // A null member stays a null pointer, the same as an absent one, as in recordField.
            if (member.second.is_null()) continue;
            for (int f = 0; f < count; ++f) {
                // A field already found is skipped without comparing its name, and its first value
                // stands. A member with an unknown name runs through the loop without effect.
                if (!values[f] && member.first == kNames[f]) {
                    values[f] = &member.second;
                    break;
                }
            }
        }
    }
    const json *operator[](Field field) const { return values[field]; }
    // Can serve as a C string because the views were made from literals, which end in a zero
    // character.
    static const char *name(Field field) { return kNames[field].data(); }

    const json *values[count] = {};
};

json optionalTextValue(const std::optional<QString> &text)
{
    // An absent text is written as an explicit null, which the readers take as absent again.
    return text ? json(text->toStdString()) : json(nullptr);
}

json attachmentList(const QList<FeatureAttachment> &attachments)
{
    json list = json::array();
    for (const FeatureAttachment &a : attachments) {
        list.push_back(a.toMap());
    }
    return list;
}

} // namespace

namespace FeatureStatuses
{
QList<FeatureStatus> all()
{
    QList<FeatureStatus> out;
    for (const StatusRow &row : kStatusRows) {
        out.append(row.value);
    }
    return out;
}
QString name(FeatureStatus status)
{
    return QString::fromLatin1(statusRow(status).name);
}
QString label(FeatureStatus status)
{
    return QString::fromLatin1(statusRow(status).label);
}
bool isOpen(FeatureStatus status)
{
    return statusRow(status).open;
}
quint32 color(FeatureStatus status)
{
    return statusRow(status).color;
}
FeatureStatus fromString(const QString &text)
{
    // The same rule as storedChoice, for a text already held as QString: name or label, compared
    // exactly, and pending for anything else.
    for (const StatusRow &row : kStatusRows) {
        if (text == QLatin1String(row.name) || text == QLatin1String(row.label)) return row.value;
    }
    return FeatureStatus::pending;
}
// Stored names, not labels, taken from the table's "open" column. A status added to the table
// lands in this list or in closedNames() by that column alone.
json openNames()
{
    json names = json::array();
    for (const StatusRow &row : kStatusRows) {
        if (row.open) names.push_back(row.name);
    }
    return names;
}
json closedNames()
{
    json names = json::array();
    for (const StatusRow &row : kStatusRows) {
        if (!row.open) names.push_back(row.name);
    }
    return names;
}
} // namespace FeatureStatuses

namespace FeatureCategories
{
QList<FeatureCategory> all()
{
    QList<FeatureCategory> out;
    for (const CategoryRow &row : kCategoryRows) {
        out.append(row.value);
    }
    return out;
}
QString name(FeatureCategory category)
{
    return QString::fromLatin1(categoryRow(category).name);
}
QString label(FeatureCategory category)
{
    return QString::fromLatin1(categoryRow(category).label);
}
FeatureCategory fromString(const QString &text)
{
    // Matches name or label exactly, so "UI/UX" and "uiUx" both give uiUx and an unknown text
    // gives other.
    for (const CategoryRow &row : kCategoryRows) {
        if (text == QLatin1String(row.name) || text == QLatin1String(row.label)) return row.value;
    }
    return FeatureCategory::other;
}
} // namespace FeatureCategories

namespace FeatureDates
{
namespace
{
// The system's zone, looked up again at most once a second per thread, with
// the stretch of it last read. A date built as local time goes through the C
// library, which checks /etc/localtime on every call (some 15 us each: a list
// of a thousand requests spent 30 ms on its dates); one the zone places or
// holds still costs thousands of instructions. Read dates are held at their
// offset from UTC: the same instant and the same local date and time, which
// is all the board does with them (order, show, convert to local time).
ZoneTimeCache &localZoneTimes()
{
    thread_local ZoneTimeCache cache{QTimeZone::systemTimeZone()};
    thread_local QElapsedTimer checked;
    // The timer is invalid on a thread's first call, so that call checks the zone as well and
    // starts the timer.
    if (!checked.isValid() || checked.elapsed() >= 1000) {
        const QTimeZone current = QTimeZone::systemTimeZone();
        // A changed zone replaces the whole cache, because the stretches it holds belong to the
        // old zone. Each thread has its own cache, so no lock is needed.
        if (current != cache.zone()) cache = ZoneTimeCache(current);
        checked.start();
    }
    return cache;
}

// Reads exactly "count" digits, so "09" gives 9, while a sign or a space is refused. The caller
// must make sure that the range lies inside the text; "out" is written only on success.
bool featureDigits(std::string_view text, std::size_t at, std::size_t count, int *out)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

// The form the board writes ("yyyy-MM-ddTHH:mm:ss.zzz", local time), read
// without the general ISO parser; nothing for any other text.
std::optional<QDateTime> readWrittenForm(std::string_view text)
{
    // The length is tested first, which makes the fixed positions after it valid to read. A text
    // with a zone mark is longer, as "2024-05-01T10:20:30.123Z" with 24 characters, and is left to
    // the general parser.
    if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!featureDigits(text, 0, 4, &year) || !featureDigits(text, 5, 2, &month) || !featureDigits(text, 8, 2, &day) ||
        !featureDigits(text, 11, 2, &hour) || !featureDigits(text, 14, 2, &minute) ||
        !featureDigits(text, 17, 2, &second) || !featureDigits(text, 20, 3, &millis))
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    // Digits alone do not make a date: "2024-02-30" gets this far and is refused here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return localZoneTimes().fixedAt(date, time);
}
} // namespace

// Tries a cloud timestamp, then the board's own text form, then any ISO text, then a whole number
// as milliseconds since 1970. Anything else, an absent field included, gives the current time, so
// the result is always a valid date.
QDateTime read(const json *value)
{
    if (value) {
        if (const auto millis = CloudTimestamp::millis(*value)) return localZoneTimes().fixedFromMSecs(*millis);
        if (value->is_string()) {
            const std::string &stored = value->get_ref<const std::string &>();
            if (std::optional<QDateTime> written = readWrittenForm(stored)) return *written;
            const QString text = QString::fromStdString(stored);
            QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
            // An ISO text with an offset is converted to local time; one without is already taken
            // as local.
            if (parsed.isValid()) return parsed.toLocalTime();
        }
        if (value->is_number_integer()) return localZoneTimes().fixedFromMSecs(value->get<qint64>());
    }
    return QDateTime::currentDateTime();
}

QString isoLocal(const QDateTime &time)
{
    // Written without an offset and with three digits of milliseconds, 23 characters in all.
    // readWrittenForm expects exactly this, so the two must change together.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}
} // namespace FeatureDates

bool FeatureAttachment::isImage() const
{
    return contentType.startsWith(QLatin1String("image/"));
}

bool FeatureAttachment::isLog() const
{
    // The content type decides first. Otherwise the name does: the storage path if there is one,
    // else the URL, in lower case. Both downloadLogText and visibleForViewer rest on this answer.
    if (contentType.startsWith(QLatin1String("text/"))) return true;
    const QString path = (storagePath ? *storagePath : url).toLower();
    return path.endsWith(QLatin1String(".log")) || path.endsWith(QLatin1String(".txt"));
}

json FeatureAttachment::toMap() const
{
    json map = json::object();
    // The URL is left out when empty, as it is for logs, and the path and size when there are
    // none. The content type is written in every case.
    if (!url.isEmpty()) map["url"] = url.toStdString();
    if (storagePath) map["storagePath"] = storagePath->toStdString();
    map["contentType"] = contentType.toStdString();
    if (sizeBytes) map["sizeBytes"] = *sizeBytes;
    return map;
}

FeatureAttachment FeatureAttachment::fromMap(const json &map)
{
    FeatureAttachment a;
    a.url = recordText(map, "url");
    a.storagePath = recordOptionalText(map, "storagePath");
    if (const auto type = recordOptionalText(map, "contentType")) a.contentType = *type;
    // The presence test keeps an unknown size as none; the reader alone would make it 0.
    if (recordField(map, "sizeBytes")) a.sizeBytes = recordInteger(map, "sizeBytes");
    return a;
}

QList<FeatureAttachment> FeatureAttachment::listFromAny(const json &value)
{
    QList<FeatureAttachment> out;
    // Lenient about the list's shape: something other than a list gives no attachments, and
    // elements that are not objects are passed over. A field of the wrong kind inside an element
    // still throws.
    if (!value.is_array()) return out;
    for (const json &element : value) {
        if (element.is_object()) out.append(fromMap(element));
    }
    return out;
}

QList<FeatureAttachment> FeatureAttachment::visibleForViewer(const QList<FeatureAttachment> &attachments,
                                                             bool viewerIsAdmin)
{
    // Admins get the list unchanged; for others the logs are left out and the order of the rest is
    // kept.
    if (viewerIsAdmin) return attachments;
    QList<FeatureAttachment> out;
    for (const FeatureAttachment &a : attachments) {
        if (!a.isLog()) out.append(a);
    }
    return out;
}

FeatureRequest FeatureRequest::fromFirestore(const CloudDocument &document)
{
    using F = RequestFields;
    // Points into document.data, which the caller's document keeps alive for the whole call.
    const RequestFields f(document.data);
    FeatureRequest r;
    r.id = document.id;
    r.userId = textOf(f[F::userId], F::name(F::userId));
    r.submitterName = optionalTextOf(f[F::submitterName], F::name(F::submitterName));
    r.title = textOf(f[F::title], F::name(F::title));
    r.description = textOf(f[F::description], F::name(F::description));
    // The numbers here and in the next line are the default rows: 4 is "other" and 0 is "pending".
    r.category = storedChoice(f[F::category], F::name(F::category), kCategoryRows, 4);
    r.status = storedChoice(f[F::status], F::name(F::status), kStatusRows, 0);
    r.voteCount = integerOf(f[F::voteCount], F::name(F::voteCount));
    r.voterIds = textListOf(f[F::voterIds], F::name(F::voterIds));
    r.adminReply = optionalTextOf(f[F::adminReply], F::name(F::adminReply));
    r.commentCount = integerOf(f[F::commentCount], F::name(F::commentCount));
    // A request without a stored date counts as made now, which affects its place in a list
    // ordered by date.
    r.createdAt = FeatureDates::read(f[F::createdAt]);
    r.updatedAt = FeatureDates::read(f[F::updatedAt]);
    if (const json *attachments = f[F::attachments]) r.attachments = FeatureAttachment::listFromAny(*attachments);
    r.platform = optionalTextOf(f[F::platform], F::name(F::platform));
    r.appVersion = optionalTextOf(f[F::appVersion], F::name(F::appVersion));
    r.errorFingerprint = optionalTextOf(f[F::errorFingerprint], F::name(F::errorFingerprint));
    return r;
}

json FeatureRequest::toFirestore() const
{
    // The id is not among the fields, since fromFirestore takes it from the document itself. The
    // name and the reply are written as null when absent, while the optional fields at the end are
    // left out; both read back as none.
    json d = json::object();
    d["userId"] = userId.toStdString();
    d["submitterName"] = optionalTextValue(submitterName);
    d["title"] = title.toStdString();
    d["description"] = description.toStdString();
    d["category"] = FeatureCategories::name(category).toStdString();
    d["status"] = FeatureStatuses::name(status).toStdString();
    d["voteCount"] = voteCount;
    d["voterIds"] = json::array();
    for (const QString &voter : voterIds) {
        d["voterIds"].push_back(voter.toStdString());
    }
    d["adminReply"] = optionalTextValue(adminReply);
    d["commentCount"] = commentCount;
    // Request dates are stored as local text, unlike the timestamps of comments;
    // FeatureDates::read takes both.
    d["createdAt"] = FeatureDates::isoLocal(createdAt).toStdString();
    d["updatedAt"] = FeatureDates::isoLocal(updatedAt).toStdString();
    if (!attachments.isEmpty()) d["attachments"] = attachmentList(attachments);
    if (platform) d["platform"] = platform->toStdString();
    if (appVersion) d["appVersion"] = appVersion->toStdString();
    // An empty fingerprint is not written, so it reads back as none.
    if (errorFingerprint && !errorFingerprint->isEmpty()) d["errorFingerprint"] = errorFingerprint->toStdString();
    return d;
}

FeatureRequest FeatureRequest::copyWith(std::optional<FeatureStatus> newStatus, std::optional<QString> newReply,
                                        std::optional<qint64> newCommentCount) const
{
    // None means "keep", so a reply cannot be taken back to none this way, only replaced, if need
    // be by an empty text. The date of the last update is copied unchanged.
    FeatureRequest copy = *this;
    if (newStatus) copy.status = *newStatus;
    if (newReply) copy.adminReply = newReply;
    if (newCommentCount) copy.commentCount = *newCommentCount;
    return copy;
}

FeatureComment FeatureComment::fromFirestore(const CloudDocument &document)
{
    const json &d = document.data;
    FeatureComment c;
    c.id = document.id;
    // A required text that is absent reads as empty; only a value of the wrong kind makes the
    // whole comment fail with FeatureMappingError.
    c.requestId = recordText(d, "requestId");
    c.userId = recordText(d, "userId");
    c.authorName = recordOptionalText(d, "authorName");
    c.content = recordText(d, "content");
    c.isAdmin = recordFlag(d, "isAdmin");
    c.isModerator = recordFlag(d, "isModerator");
    c.createdAt = FeatureDates::read(recordField(d, "createdAt"));
    if (const json *attachments = recordField(d, "attachments"))
        c.attachments = FeatureAttachment::listFromAny(*attachments);
    c.platform = recordOptionalText(d, "platform");
    c.appVersion = recordOptionalText(d, "appVersion");
    return c;
}

json FeatureComment::toFirestore() const
{
    json d = json::object();
    d["requestId"] = requestId.toStdString();
    d["userId"] = userId.toStdString();
    d["authorName"] = optionalTextValue(authorName);
    d["content"] = content.toStdString();
    d["isAdmin"] = isAdmin;
    d["isModerator"] = isModerator;
    // Stored as an instant, so it does not depend on the writer's time zone.
    d["createdAt"] = CloudTimestamp::make(createdAt.toMSecsSinceEpoch());
    if (!attachments.isEmpty()) d["attachments"] = attachmentList(attachments);
    if (platform) d["platform"] = platform->toStdString();
    if (appVersion) d["appVersion"] = appVersion->toStdString();
    return d;
}

CommunityUserProfile CommunityUserProfile::fromFirestore(const QString &uid, const json &data)
{
    CommunityUserProfile p;
    p.uid = uid;
    // More lenient than flagOf: a value that is not a boolean counts as false and throws nothing,
    // so an odd document grants no flag.
    const auto flag = [&](const char *key) {
        const auto it = data.find(key);
        return it != data.end() && it->is_boolean() && it->get<bool>();
    };
    if (!data.is_object()) return p;
    p.isModerator = flag("isModerator");
    p.isExperiencedUser = flag("isExperiencedUser");
    if (const auto it = data.find("updatedAt"); it != data.end()) {
        // Takes a cloud timestamp or an ISO text. Otherwise the date keeps its default, and the
        // current time is not put in its place as FeatureDates::read would do.
        if (const auto millis = CloudTimestamp::millis(*it)) {
            p.updatedAt = QDateTime::fromMSecsSinceEpoch(*millis, QTimeZone::systemTimeZone());
        } else if (it->is_string()) {
            const QDateTime parsed =
                QDateTime::fromString(QString::fromStdString(it->get<std::string>()), Qt::ISODateWithMs);
            if (parsed.isValid()) p.updatedAt = parsed.toLocalTime();
        }
    }
    if (const auto it = data.find("updatedBy"); it != data.end() && it->is_string())
        p.updatedBy = QString::fromStdString(it->get<std::string>());
    return p;
}

json CommunityUserProfile::toFirestore(const QString &actingAdminId) const
{
    // Both flags are written whichever one was changed, so the profile must hold the values to
    // keep. The account id is not part of the fields, and the time is filled in by the server.
    return json{{"isModerator", isModerator},
                {"isExperiencedUser", isExperiencedUser},
                {"updatedAt", CloudFieldValue::serverTimestamp()},
                {"updatedBy", actingAdminId.toStdString()}};
}

CommunityUserProfile CommunityUserProfile::copyWith(std::optional<bool> moderator,
                                                    std::optional<bool> experienced) const
{
    CommunityUserProfile copy = *this;
    // An empty optional leaves its flag alone; a set one applies even when it holds false.
    if (moderator) copy.isModerator = *moderator;
    if (experienced) copy.isExperiencedUser = *experienced;
    return copy;
}

// The base class is built before the members, so the id is read for the message before the request
// is moved into m_existing.
DuplicateOpenBugException::DuplicateOpenBugException(FeatureRequest existing)
    : std::runtime_error(QString(QStringLiteral("Duplicate open bug ticket ") + existing.id).toStdString()),
      m_existing(std::move(existing))
{
}

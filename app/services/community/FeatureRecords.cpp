#include "services/community/FeatureRecords.h"

#include "services/cloud/CloudDocument.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>
#include <optional>
#include <string_view>

using json = nlohmann::ordered_json;

namespace
{

struct StatusRow {
    FeatureStatus value;
    const char *name;
    const char *label;
    bool open;
    quint32 color;
};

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
    throw FeatureMappingError(std::string("field \"") + key + "\" is not " + expected);
}

const json *recordField(const json &data, const char *key)
{
    if (!data.is_object()) return nullptr;
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) return nullptr;
    return &*it;
}

QString recordText(const json &data, const char *key)
{
    const json *value = recordField(data, key);
    if (!value) return {};
    if (!value->is_string()) wrongKind(key, "a text");
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> recordOptionalText(const json &data, const char *key)
{
    if (!recordField(data, key)) return std::nullopt;
    return recordText(data, key);
}

qint64 recordInteger(const json &data, const char *key)
{
    const json *value = recordField(data, key);
    if (!value) return 0;
    if (value->is_number_integer()) return value->get<qint64>();
    if (value->is_number_float()) return qint64(std::trunc(value->get<double>()));
    wrongKind(key, "a number");
}

bool recordFlag(const json &data, const char *key)
{
    const json *value = recordField(data, key);
    if (!value) return false;
    if (!value->is_boolean()) wrongKind(key, "a truth value");
    return value->get<bool>();
}

QStringList recordTextList(const json &data, const char *key)
{
    const json *value = recordField(data, key);
    if (!value) return {};
    if (!value->is_array()) wrongKind(key, "a list");
    QStringList out;
    for (const json &element : *value) {
        if (!element.is_string()) wrongKind(key, "a list of texts");
        out.append(QString::fromStdString(element.get<std::string>()));
    }
    return out;
}

json optionalTextValue(const std::optional<QString> &text)
{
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
    for (const StatusRow &row : kStatusRows) {
        if (text == QLatin1String(row.name) || text == QLatin1String(row.label)) return row.value;
    }
    return FeatureStatus::pending;
}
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
// The system's zone, looked up again at most once a second per thread. A
// date built in it costs well under a microsecond; one built as local time
// goes through the C library, which checks /etc/localtime on every call
// (some 15 us each: a list of a thousand requests spent 30 ms on its dates).
const QTimeZone &localZone()
{
    thread_local QTimeZone zone;
    thread_local QElapsedTimer checked;
    if (!checked.isValid() || checked.elapsed() >= 1000) {
        zone = QTimeZone::systemTimeZone();
        checked.start();
    }
    return zone;
}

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
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, localZone());
}
} // namespace

QDateTime read(const json *value)
{
    if (value) {
        if (const auto millis = CloudTimestamp::millis(*value))
            return QDateTime::fromMSecsSinceEpoch(*millis, localZone());
        if (value->is_string()) {
            const std::string &stored = value->get_ref<const std::string &>();
            if (std::optional<QDateTime> written = readWrittenForm(stored)) return *written;
            const QString text = QString::fromStdString(stored);
            QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (parsed.isValid()) return parsed.toLocalTime();
        }
        if (value->is_number_integer()) return QDateTime::fromMSecsSinceEpoch(value->get<qint64>(), localZone());
    }
    return QDateTime::currentDateTime();
}

QString isoLocal(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}
} // namespace FeatureDates

bool FeatureAttachment::isImage() const
{
    return contentType.startsWith(QLatin1String("image/"));
}

bool FeatureAttachment::isLog() const
{
    if (contentType.startsWith(QLatin1String("text/"))) return true;
    const QString path = (storagePath ? *storagePath : url).toLower();
    return path.endsWith(QLatin1String(".log")) || path.endsWith(QLatin1String(".txt"));
}

json FeatureAttachment::toMap() const
{
    json map = json::object();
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
    if (recordField(map, "sizeBytes")) a.sizeBytes = recordInteger(map, "sizeBytes");
    return a;
}

QList<FeatureAttachment> FeatureAttachment::listFromAny(const json &value)
{
    QList<FeatureAttachment> out;
    if (!value.is_array()) return out;
    for (const json &element : value) {
        if (element.is_object()) out.append(fromMap(element));
    }
    return out;
}

QList<FeatureAttachment> FeatureAttachment::visibleForViewer(const QList<FeatureAttachment> &attachments,
                                                             bool viewerIsAdmin)
{
    if (viewerIsAdmin) return attachments;
    QList<FeatureAttachment> out;
    for (const FeatureAttachment &a : attachments) {
        if (!a.isLog()) out.append(a);
    }
    return out;
}

FeatureRequest FeatureRequest::fromFirestore(const CloudDocument &document)
{
    const json &d = document.data;
    FeatureRequest r;
    r.id = document.id;
    r.userId = recordText(d, "userId");
    r.submitterName = recordOptionalText(d, "submitterName");
    r.title = recordText(d, "title");
    r.description = recordText(d, "description");
    r.category = FeatureCategories::fromString(recordText(d, "category"));
    r.status = FeatureStatuses::fromString(recordText(d, "status"));
    r.voteCount = recordInteger(d, "voteCount");
    r.voterIds = recordTextList(d, "voterIds");
    r.adminReply = recordOptionalText(d, "adminReply");
    r.commentCount = recordInteger(d, "commentCount");
    r.createdAt = FeatureDates::read(recordField(d, "createdAt"));
    r.updatedAt = FeatureDates::read(recordField(d, "updatedAt"));
    if (const json *attachments = recordField(d, "attachments"))
        r.attachments = FeatureAttachment::listFromAny(*attachments);
    r.platform = recordOptionalText(d, "platform");
    r.appVersion = recordOptionalText(d, "appVersion");
    r.errorFingerprint = recordOptionalText(d, "errorFingerprint");
    return r;
}

json FeatureRequest::toFirestore() const
{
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
    d["createdAt"] = FeatureDates::isoLocal(createdAt).toStdString();
    d["updatedAt"] = FeatureDates::isoLocal(updatedAt).toStdString();
    if (!attachments.isEmpty()) d["attachments"] = attachmentList(attachments);
    if (platform) d["platform"] = platform->toStdString();
    if (appVersion) d["appVersion"] = appVersion->toStdString();
    if (errorFingerprint && !errorFingerprint->isEmpty()) d["errorFingerprint"] = errorFingerprint->toStdString();
    return d;
}

FeatureRequest FeatureRequest::copyWith(std::optional<FeatureStatus> newStatus, std::optional<QString> newReply,
                                        std::optional<qint64> newCommentCount) const
{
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
    const auto flag = [&](const char *key) {
        const auto it = data.find(key);
        return it != data.end() && it->is_boolean() && it->get<bool>();
    };
    if (!data.is_object()) return p;
    p.isModerator = flag("isModerator");
    p.isExperiencedUser = flag("isExperiencedUser");
    if (const auto it = data.find("updatedAt"); it != data.end()) {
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
    return json{{"isModerator", isModerator},
                {"isExperiencedUser", isExperiencedUser},
                {"updatedAt", CloudFieldValue::serverTimestamp()},
                {"updatedBy", actingAdminId.toStdString()}};
}

CommunityUserProfile CommunityUserProfile::copyWith(std::optional<bool> moderator,
                                                    std::optional<bool> experienced) const
{
    CommunityUserProfile copy = *this;
    if (moderator) copy.isModerator = *moderator;
    if (experienced) copy.isExperiencedUser = *experienced;
    return copy;
}

DuplicateOpenBugException::DuplicateOpenBugException(FeatureRequest existing)
    : std::runtime_error(QString(QStringLiteral("Duplicate open bug ticket ") + existing.id).toStdString()),
      m_existing(std::move(existing))
{
}

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "services/cloud/CloudDocument.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// The life of a board request, in display order; the first five are open.
enum class FeatureStatus { pending, underReview, planned, inProgress, testing, completed, declined };

namespace FeatureStatuses
{
QList<FeatureStatus> all();
QString name(FeatureStatus status);
// The English label (also read back by fromString), and the label as the screens show it.
QString label(FeatureStatus status);
QString shownLabel(FeatureStatus status);
bool isOpen(FeatureStatus status);
// Opaque ARGB of the status chip.
quint32 color(FeatureStatus status);
// The first status whose name or label equals the text; pending otherwise.
FeatureStatus fromString(const QString &text);
// Stored names of the open (resp. closed) statuses, in order.
nlohmann::ordered_json openNames();
nlohmann::ordered_json closedNames();
} // namespace FeatureStatuses

enum class FeatureCategory { uiUx, newFeature, improvement, bugFix, other };

namespace FeatureCategories
{
QList<FeatureCategory> all();
QString name(FeatureCategory category);
QString label(FeatureCategory category);
QString shownLabel(FeatureCategory category);
// The first category whose name or label equals the text; other otherwise.
FeatureCategory fromString(const QString &text);
} // namespace FeatureCategories

// A stored record that does not read as its type: a value of the wrong kind.
class FeatureMappingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A reference to one uploaded file. Logs carry no public link (empty url).
struct FeatureAttachment {
    QString url;
    std::optional<QString> storagePath;
    QString contentType = QStringLiteral("application/octet-stream");
    std::optional<qint64> sizeBytes;

    bool isImage() const;
    bool isLog() const;
    nlohmann::ordered_json toMap() const;
    static FeatureAttachment fromMap(const nlohmann::ordered_json &map);
    static QList<FeatureAttachment> listFromAny(const nlohmann::ordered_json &value);
    // Everything for an admin; others never see logs.
    static QList<FeatureAttachment> visibleForViewer(const QList<FeatureAttachment> &attachments, bool viewerIsAdmin);
    bool operator==(const FeatureAttachment &) const = default;
};

struct FeatureRequest {
    QString id;
    QString userId;
    std::optional<QString> submitterName;
    QString title;
    QString description;
    FeatureCategory category = FeatureCategory::other;
    FeatureStatus status = FeatureStatus::pending;
    qint64 voteCount = 0;
    QStringList voterIds;
    std::optional<QString> adminReply;
    qint64 commentCount = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<FeatureAttachment> attachments;
    std::optional<QString> platform;
    std::optional<QString> appVersion;
    std::optional<QString> errorFingerprint;

    // Throws FeatureMappingError for a value of the wrong kind.
    static FeatureRequest fromFirestore(const CloudDocument &document);
    nlohmann::ordered_json toFirestore() const;
    // A none argument keeps the old value (a copy cannot clear the reply).
    FeatureRequest copyWith(std::optional<FeatureStatus> newStatus = std::nullopt,
                            std::optional<QString> newReply = std::nullopt,
                            std::optional<qint64> newCommentCount = std::nullopt) const;
    bool hasVoted(const QString &accountId) const { return voterIds.contains(accountId); }
};

struct FeatureComment {
    QString id;
    QString requestId;
    QString userId;
    std::optional<QString> authorName;
    QString content;
    bool isAdmin = false;
    bool isModerator = false;
    QDateTime createdAt;
    QList<FeatureAttachment> attachments;
    std::optional<QString> platform;
    std::optional<QString> appVersion;

    static FeatureComment fromFirestore(const CloudDocument &document);
    nlohmann::ordered_json toFirestore() const;
};

struct CommunityUserProfile {
    QString uid;
    bool isModerator = false;
    bool isExperiencedUser = false;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> updatedBy;

    static CommunityUserProfile fromFirestore(const QString &uid, const nlohmann::ordered_json &data);
    // The written map: both flags, the server time and the acting admin.
    nlohmann::ordered_json toFirestore(const QString &actingAdminId) const;
    CommunityUserProfile copyWith(std::optional<bool> moderator, std::optional<bool> experienced) const;
};

// One page of the completed list; `cursor` is passed back for the next page.
struct FeatureRequestPage {
    QList<FeatureRequest> requests;
    std::optional<CloudDocument> cursor;
    bool hasMore = false;
};

// A new bug report that repeats one of the user's own open reports.
class DuplicateOpenBugException : public std::runtime_error
{
public:
    explicit DuplicateOpenBugException(FeatureRequest existing);
    const FeatureRequest &existing() const { return m_existing; }

private:
    FeatureRequest m_existing;
};

namespace FeatureDates
{
// A store timestamp, date text (ISO, local when it has no zone) or
// milliseconds; anything else is now.
QDateTime read(const nlohmann::ordered_json *value);
// Local time as ISO text without a zone, with milliseconds.
QString isoLocal(const QDateTime &time);
} // namespace FeatureDates

/*
 * Turns the loosely typed fields of a cloud metadata document into a BackupMetadata and prints its
 * size for people. The two field helpers share one rule: an absent or null field takes its
 * default, while a value of the wrong type throws, naming the key.
 */
#include "services/backup/BackupMetadata.h"

#include "services/cloud/CloudDocument.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace
{
// Counts must be JSON integers: 3 is taken, while 3.0 and "3" throw.
qint64 metadataCount(const nlohmann::ordered_json &fields, const char *key)
{
    const auto it = fields.find(key);
    if (it == fields.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) throw std::runtime_error(std::string("type error in ") + key);
    return it->get<qint64>();
}

QString metadataText(const nlohmann::ordered_json &fields, const char *key, const QString &fallback)
{
    const auto it = fields.find(key);
    if (it == fields.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw std::runtime_error(std::string("type error in ") + key);
    return QString::fromStdString(it->get<std::string>());
}
} // namespace

BackupMetadata BackupMetadata::fromFirestore(const nlohmann::ordered_json &fields, const QString &id)
{
    BackupMetadata m;
    m.id = id;
    const auto created = fields.find("createdAt");
    qint64 millis = 0;
    // The timestamp test comes first because the result of millis() is dereferenced unchecked. An
    // integer is taken as milliseconds since the epoch; an absent or null field leaves 0, which
    // shows as the epoch in local time.
    if (created != fields.end() && CloudTimestamp::is(*created)) {
        millis = *CloudTimestamp::millis(*created);
    } else if (created != fields.end() && !created->is_null()) {
        if (!created->is_number_integer()) throw std::runtime_error("createdAt is not a time");
        millis = created->get<qint64>();
    }
    m.createdAt = QDateTime::fromMSecsSinceEpoch(millis).toLocalTime();
    m.deviceName = metadataText(fields, "deviceName", QStringLiteral("Unknown"));
    m.conversationCount = metadataCount(fields, "conversationCount");
    m.messageCount = metadataCount(fields, "messageCount");
    m.folderCount = metadataCount(fields, "folderCount");
    m.memoryItemCount = metadataCount(fields, "memoryItemCount");
    m.sizeBytes = metadataCount(fields, "sizeBytes");
    m.appVersion = metadataText(fields, "appVersion", QStringLiteral("?"));
    const auto encrypted = fields.find("isEncrypted");
    if (encrypted != fields.end() && !encrypted->is_null()) {
        if (!encrypted->is_boolean()) throw std::runtime_error("type error in isEncrypted");
        m.isEncrypted = encrypted->get<bool>();
    }
    return m;
}

QString BackupMetadata::formattedSize() const
{
    // Units are chosen before rounding, so 1048575 bytes is still below the MB limit and prints as
    // "1024.0 KB", while 1048576 prints as "1.0 MB".
    if (sizeBytes < 1024) return QString::number(sizeBytes) + QStringLiteral(" B");
    if (sizeBytes < 1048576) return QString::number(double(sizeBytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(sizeBytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

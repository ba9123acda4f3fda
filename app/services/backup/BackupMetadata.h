#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

// One cloud backup as its metadata document describes it.
struct BackupMetadata {
    QString id; // the upload time in milliseconds, as text
    QDateTime createdAt;
    QString deviceName;
    qint64 conversationCount = 0;
    qint64 messageCount = 0;
    qint64 folderCount = 0;
    qint64 memoryItemCount = 0;
    qint64 sizeBytes = 0;
    QString appVersion;
    bool isEncrypted = false;

    // Defaults for absent fields: "Unknown", 0, "?", false. A createdAt that
    // is neither a store timestamp nor an integer throws.
    static BackupMetadata fromFirestore(const nlohmann::ordered_json &fields, const QString &id);
    // "1023 B", "1.0 KB", "1.5 MB".
    QString formattedSize() const;
};

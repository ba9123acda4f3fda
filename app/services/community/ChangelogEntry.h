#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// One entry of the cloud changelog (a document of "changelog").
struct ChangelogEntry {
    QString id;
    QString version;
    QString title;
    QStringList changes;
    QDateTime createdAt;
    std::optional<QString> appStoreUrl;
    std::optional<QString> playStoreUrl;
};

#pragma once

#include "services/community/ChangelogEntry.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <optional>

class Preferences;

// The live list of changelog entries, newest first.
class ChangelogFeed : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool hasValue() const { return m_hasValue; }
    const QList<ChangelogEntry> &entries() const { return m_entries; }
    const std::optional<QString> &error() const { return m_error; }
    void deliver(QList<ChangelogEntry> entries);
    void fail(const QString &error);

Q_SIGNALS:
    void updated();
    void failed(const QString &error);

private:
    bool m_hasValue = false;
    QList<ChangelogEntry> m_entries;
    std::optional<QString> m_error;
};

// The cloud changelog: the newest entry, announcing it once per newer
// version, the live list, and publishing for the configured publishers.
class ChangelogService
{
public:
    static inline const QString kDismissedKey = QStringLiteral("changelog_dismissed_id");

    // The newest entry (by "createdAt"); none without a cloud back-end, when
    // there is none, or on a failure (logged).
    static QCoro::Task<std::optional<ChangelogEntry>> fetchLatest();
    // The entry to show in the update dialog: the newest, unless dismissed or
    // not newer than the installed version. Never fails.
    static QCoro::Task<std::optional<ChangelogEntry>>
    checkForNewChangelog(std::function<QString()> installedVersion = {}, Preferences *preferences = nullptr);
    static void dismiss(const QString &entryId, Preferences *preferences = nullptr);
    // Whether the signed-in account may publish entries (no sign-in attempted).
    static bool isAdmin();
    static ChangelogFeed *getAllChangelogs(QObject *parent);
    // Adds an entry; "Not authorized" for anyone but a publisher.
    static QCoro::Task<void> addChangelog(QString appStoreUrl, QStringList changes, QString playStoreUrl, QString title,
                                          QString version);

    // Reads one document; missing keys give their empty values.
    static ChangelogEntry entryFromDocument(const QString &id, const nlohmann::ordered_json &data);
};

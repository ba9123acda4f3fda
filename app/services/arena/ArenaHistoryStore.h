#pragma once

#include "services/arena/ArenaRun.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CloudBackend;

// One read of the private history.
struct ArenaHistoryPage {
    QList<ArenaRun> runs; // newest first
    bool failed = false;  // the history could not be read at all
};

// The user's private run history in the cloud store: collection "users", the
// user's document, sub-collection "arena_runs", one document per run. Without
// a cloud back-end or a user the history is empty and saves answer false.
class ArenaHistoryStore
{
public:
    static ArenaHistoryStore &instance();
    // Tests hand in their own back-end; none means the app's.
    explicit ArenaHistoryStore(CloudBackend *cloud = nullptr) : m_cloud(cloud) {}

    static constexpr int kHistoryLimit = 50;

    // The newest runs; a document that cannot be read is skipped (and logged).
    QCoro::Task<ArenaHistoryPage> fetch();
    // Writes the run's document, replacing an earlier save of the same run.
    QCoro::Task<bool> savePrivate(ArenaRun run);
    // Failures are ignored.
    QCoro::Task<> deleteRun(QString runId);

    bool _firebaseAvailable() const;
    // The signed-in user, signing in anonymously when nobody is; none on failure.
    QCoro::Task<std::optional<QString>> _currentUserId();
    CloudBackend &cloud() const;
    static QString runsCollection(const QString &userId);

private:
    CloudBackend *m_cloud;
};

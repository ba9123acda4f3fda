/*
 * Switches one screen lock, shared by the whole process, on with the first holder and off with the
 * last. Each SpeechWakeLock knows only whether it holds; the count and the lock's state are shared
 * and have no mutex, so calls must not run concurrently. With two holders the count goes 1, 2, 1,
 * 0, and the lock is disabled only at 0.
 */
#include "services/speech/SpeechWakeLock.h"

#include "services/widgets/ScreenWakeLock.h"

#include <QDebug>

#include <optional>

namespace
{
struct SharedSpeechWake {
    std::shared_ptr<ScreenWakeLock> lock;
    // Kept apart from lock, since a null lock can itself be the choice.
    bool chosen = false;
    // True only after enable succeeded, so it can be false while holders is above 0.
    bool on = false;
    int holders = 0;
};

// Never destroyed: engines that are process-wide may release their hold
// during the process's exit, after function statics are gone.
SharedSpeechWake &speechWake()
{
    static SharedSpeechWake *shared = new SharedSpeechWake;
    return *shared;
}

ScreenWakeLock *speechWakeLock()
{
    SharedSpeechWake &shared = speechWake();
    // The session bus is opened only when a voice first speaks.
    if (!shared.chosen) {
        shared.lock = std::make_shared<DBusScreenWakeLock>();
        shared.chosen = true;
    }
    return shared.lock.get();
}
} // namespace

SpeechWakeLock::SpeechWakeLock(QString name) : m_name(std::move(name)) {}

SpeechWakeLock::~SpeechWakeLock()
{
    // A holder destroyed while speaking would otherwise stay counted and keep the screen on.
    release();
}

void SpeechWakeLock::hold()
{
    if (m_held) return;
    m_held = true;
    SharedSpeechWake &shared = speechWake();
    // Counted before enabling, so a failed hold still balances its release, and the next new
    // holder tries enable again.
    ++shared.holders;
    if (shared.on) return;
    ScreenWakeLock *lock = speechWakeLock();
    const std::optional<QString> failure = lock ? lock->enable() : std::optional<QString>(QStringLiteral("none"));
    if (failure) {
        qWarning().noquote() << QStringLiteral("⚠️ ") + m_name + QStringLiteral(" could not enable wake lock: ") +
                                    *failure;
        return;
    }
    shared.on = true;
    qDebug().noquote() << QStringLiteral("🔒 ") + m_name + QStringLiteral(" wake lock enabled");
}

void SpeechWakeLock::release()
{
    if (!m_held) return;
    m_held = false;
    SharedSpeechWake &shared = speechWake();
    // The count drops first in every case; a lock that never came on is not disabled.
    if (--shared.holders > 0 || !shared.on) return;
    // Cleared before the attempt, so even after a failed disable the next hold calls enable again.
    shared.on = false;
    ScreenWakeLock *lock = speechWakeLock();
    if (const std::optional<QString> failure = lock ? lock->disable() : std::nullopt) {
        qWarning().noquote() << QStringLiteral("⚠️ ") + m_name + QStringLiteral(" could not disable wake lock: ") +
                                    *failure;
        return;
    }
    qDebug().noquote() << QStringLiteral("🔓 ") + m_name + QStringLiteral(" wake lock disabled");
}

void SpeechWakeLock::setLockForTesting(std::shared_ptr<ScreenWakeLock> lock)
{
    SharedSpeechWake &shared = speechWake();
    shared.lock = std::move(lock);
    shared.chosen = true;
    // Makes the next new hold enable the given lock, even if the former one was on.
    shared.on = false;
}

int SpeechWakeLock::holders()
{
    return speechWake().holders;
}

/*
 * Counts overlapping generations and keeps the screen awake from the first hold to the last
 * release. `acquire` records what is running and turns the wake lock on; `release` undoes this
 * when the count reaches zero. The recorded title, kind, model and settings let `reassertIfNeeded`
 * start the activity again without its caller supplying them.
 */
#include "services/widgets/LiveActivityService.h"

#include "services/http/ClientLog.h"
#include "services/widgets/ScreenWakeLock.h"

#include <algorithm>

LiveActivityService &LiveActivityService::instance()
{
    static LiveActivityService service;
    return service;
}

LiveActivityService::LiveActivityService() : m_channel(kChannel, ChannelSide::App)
{
    _proAttachChannelHandler();
}

void LiveActivityService::setWakeLock(std::shared_ptr<ScreenWakeLock> lock)
{
    m_wakeLock = std::move(lock);
    // Set even for an empty pointer, so `wakeLock` returns null afterwards instead of creating the
    // D-Bus lock.
    m_wakeLockChosen = true;
}

ScreenWakeLock *LiveActivityService::wakeLock()
{
    // The session bus is opened only when a generation first needs the lock.
    if (!m_wakeLockChosen) {
        m_wakeLock = std::make_shared<DBusScreenWakeLock>();
        m_wakeLockChosen = true;
    }
    return m_wakeLock.get();
}

void LiveActivityService::acquire(const QString &title, const QString &kind, const QString &modelName,
                                  const std::optional<AppSettings> &settings)
{
    // Every call needs a matching `release`, even when the wake lock could not be enabled. The
    // details below describe the latest generation and overwrite those of an earlier one still
    // running.
    ++m_holds;
    m_modelName = modelName;
    m_title = title;
    m_kind = kind;
    m_settings = settings;
    // An image acquire keeps the present progress; other kinds start from zero.
    if (kind != QLatin1String("image")) m_imageProgress = 0.0;
    if (!m_wakeLockOn) {
        ScreenWakeLock *lock = wakeLock();
        const std::optional<QString> failure =
            lock ? lock->enable() : std::optional<QString>(QStringLiteral("no wake lock"));
        if (failure) {
            // The next acquire tries again; the generation goes on without the lock.
            clientLog(QStringLiteral("⚠️ Could not enable wake lock: ") + *failure);
        } else {
            m_wakeLockOn = true;
            clientLog(QStringLiteral("🔒 Wake lock enabled – screen will stay on"));
        }
    }
    if (settings && isEnabledFor(*settings)) _proStartActivity(title, kind, modelName, 0.0);
}

void LiveActivityService::release(bool force)
{
    // A chat and an image give two holds: the first release leaves one and the screen stays awake,
    // the second reaches zero. A surplus release cannot push the count below zero, which would
    // make the next `acquire` miscount.
    if (force)
        m_holds = 0;
    else if (m_holds > 0)
        --m_holds;
    if (m_holds == 0) {
        m_kind = QStringLiteral("chat");
        m_imageProgress = 0.0;
        m_settings.reset();
        _proEndActivity();
        if (m_wakeLockOn) {
            ScreenWakeLock *lock = wakeLock();
            const std::optional<QString> failure = lock ? lock->disable() : std::nullopt;
            if (failure)
                clientLog(QStringLiteral("⚠️ Could not disable wake lock: ") + *failure);
            else
                clientLog(QStringLiteral("🔓 Wake lock disabled"));
        }
        // Cleared even if disabling failed, so the next `acquire` calls `enable` again.
        m_wakeLockOn = false;
        return;
    }
    // The image job ended while a chat reply is still generating.
    if (m_kind == QLatin1String("image")) m_kind = QStringLiteral("chat");
}

void LiveActivityService::updateImageProgress(double progress)
{
    // Out-of-range values are pulled to the nearest end: 1.2 is stored as 1.0.
    m_imageProgress = std::clamp(progress, 0.0, 1.0);
}

void LiveActivityService::reassertIfNeeded()
{
    // Settings are dropped with the last hold, and may be absent from an `acquire`, so both are
    // tested before the activity is started.
    if (m_holds > 0 && m_settings && isEnabledFor(*m_settings))
        _proStartActivity(m_title, m_kind, m_modelName, m_imageProgress);
}

bool LiveActivityService::_proStartActivity(const QString &, const QString &, const QString &, double)
{
    // No live activity exists on this desktop build.
    return false;
}

void LiveActivityService::_proEndActivity() {}

void LiveActivityService::_proAttachChannelHandler()
{
    // The handler captures `this`, so the service must outlive calls on the channel. Both branches
    // reply, so the sender gets an answer for unknown methods too.
    m_channel.setMethodCallHandler([this](const MethodCall &call, MethodChannel::Reply reply) {
        if (call.method == QLatin1String("activityDismissed")) {
            m_activityShown = false;
            reply(MethodResult::success());
        } else {
            reply(MethodResult::notImplemented());
        }
    });
}

QString imageGenerationLiveActivityModelName(const AppSettings &settings)
{
    // A chosen model wins over the provider name; one of only spaces counts as not chosen.
    const QString selected = settings.imageGenSelectedModel.value_or(QString()).trimmed();
    if (!selected.isEmpty()) return selected;
    if (settings.imageGenProvider == QLatin1String("comfyui")) return QStringLiteral("ComfyUI");
    if (settings.imageGenProvider == QLatin1String("onDevice")) return QStringLiteral("On-device image");
    return QStringLiteral("Image generation");
}

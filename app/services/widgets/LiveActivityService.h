#pragma once

#include "models/AppSettings.h"
#include "services/channels/MethodChannel.h"

#include <QString>

#include <memory>
#include <optional>

class ScreenWakeLock;

// Holds the screen awake while a model generates a reply or an image, and
// would show the system's live activity with the progress. Holds count
// generations: a chat reply and an image job may overlap, and only the last
// release lets the screen sleep again. This desktop build has no live
// activity: only the wake lock and the bookkeeping work.
class LiveActivityService
{
public:
    static inline const QString kChannel = QStringLiteral("net.zelqor.parvel/liveactivity");

    static LiveActivityService &instance();

    // One more hold for a generation of `kind` ("chat" or "image").
    void acquire(const QString &title, const QString &kind, const QString &modelName,
                 const std::optional<AppSettings> &settings);
    // One hold less, or all of them with `force`.
    void release(bool force = false);
    void updateImageProgress(double progress);
    // Shows the activity again after the application went to the background.
    void reassertIfNeeded();
    static bool isEnabledFor(const AppSettings &settings) { return settings.liveActivityEnabled; }

    int holds() const { return m_holds; }
    bool wakeLockOn() const { return m_wakeLockOn; }
    bool activityShown() const { return m_activityShown; }
    const QString &kind() const { return m_kind; }
    const QString &title() const { return m_title; }
    const QString &modelName() const { return m_modelName; }
    double imageProgress() const { return m_imageProgress; }

    // The platform's wake lock; tests give their own (an empty pointer keeps none).
    void setWakeLock(std::shared_ptr<ScreenWakeLock> lock);

private:
    LiveActivityService();
    bool _proStartActivity(const QString &title, const QString &kind, const QString &modelName, double progress);
    void _proEndActivity();
    void _proAttachChannelHandler();
    ScreenWakeLock *wakeLock();

    bool m_activityShown = false;
    int m_holds = 0;
    bool m_wakeLockOn = false;
    QString m_modelName = QStringLiteral("AI Model");
    QString m_kind = QStringLiteral("chat");
    QString m_title = QStringLiteral("Chat");
    double m_imageProgress = 0.0;
    std::optional<AppSettings> m_settings;
    std::shared_ptr<ScreenWakeLock> m_wakeLock;
    bool m_wakeLockChosen = false;
    MethodChannel m_channel;
};

// The model label of an image job's activity.
QString imageGenerationLiveActivityModelName(const AppSettings &settings);

#pragma once

#include "models/AppSettings.h"

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class LMStudioService;

// Downloads that LM Studio runs onto its own model folder for the settings owner:
// started, followed (also across a restart, through the job id kept in the
// preferences) and cancelled.
//
// It keeps the job's runtime state and reaches the owner's record, client and
// notification only through the steps its owner hands it.
class LmStudioDownloads : public QObject
{
    Q_OBJECT

public:
    // The settings owner's steps the downloads work through.
    struct Owner {
        std::function<const AppSettings &()> settings;
        // The owner's LM Studio client, brought up to date with the current record.
        std::function<LMStudioService &()> client;
        std::function<void()> notify;
        std::function<void(std::optional<QString>)> setConnectionError;
        std::function<QCoro::Task<void>()> loadModels;
        // The preferences that keep a running job across a restart (no-ops, and
        // nothing read, when the owner keeps none).
        std::function<void(QString key, QString text)> writePreference;
        std::function<std::optional<QString>(QString key)> readPreference;
        std::function<void(QString key)> removePreference;
    };

    explicit LmStudioDownloads(Owner owner, QObject *parent = nullptr);
    ~LmStudioDownloads() override;

    const std::optional<QString> &jobId() const { return m_jobId; }
    const std::optional<QString> &label() const { return m_label; }
    // The last status object of the job.
    const std::optional<QVariantMap> &status() const { return m_status; }
    bool isDownloading() const { return m_isDownloading; }

    // LM Studio's reply object; throws after setting the owner's connection error.
    QCoro::Task<QVariantMap> downloadModel(QString modelRef, std::optional<QString> label = std::nullopt,
                                           std::optional<QString> quantization = std::nullopt);
    // Follows again a job that was running when the app last quit.
    void resumeIfNeeded();
    // Repeated requests while one runs share its answer.
    QCoro::Task<bool> cancel();
    QCoro::Task<QStringList> hfQuantizations(QString modelRef);
    // "Downloading…" below 1 %, else the whole percent and "%".
    static QString progressText(const QVariantMap &status);

Q_SIGNALS:
    // The running cancel has ended (shared by repeated requests).
    void cancelFinished(bool result);

private:
    // Tests set up a running job and shorten the poll (tests/support/SettingsProviderTestPeer.h).
    friend struct SettingsProviderTestPeer;

    QCoro::Task<void> _pollStatus();
    void _persistJob();
    void _clearJob();
    QCoro::Task<bool> _cancelImpl();

    Owner m_owner;
    std::optional<QString> m_jobId;
    std::optional<QString> m_label;
    std::optional<QVariantMap> m_status;
    bool m_isDownloading = false;
    bool m_pendingCancel = false;
    // Each followed job gets the next number; a poll loop of an earlier job stops.
    quint64 m_pollGeneration = 0;
    // Time between status requests, and the wait while a chat stream is open (tests shorten them).
    static inline int s_pollMs = 2000;
    static inline int s_streamWaitMs = 400;
};

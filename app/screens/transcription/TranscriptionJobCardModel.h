/*
 * Declares the state behind one job card for QML, which sets the job id and the chat's settings
 * and reads the other values. Every property shares the single changed() signal, so one emit makes
 * QML read all bound values again. Some getters return cached members and others work out their
 * value when asked, so the members must be up to date before changed() goes out. The card owns its
 * player, whose creation goes through a replaceable factory.
 */
#pragma once

#include "services/transcription/TranscriptionJob.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AudioClipPlayer;

// A transcription job in its chat bubble: its state, playback of its audio
// limited to the trimmed section, and its options as chips. Details come from
// the running job, else the stored row, else the chat's settings entry.
class TranscriptionJobCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString jobId READ jobId WRITE setJobId NOTIFY changed)
    Q_PROPERTY(QVariantMap chatSettings READ chatSettings WRITE setChatSettings NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(QString timeLine READ timeLine NOTIFY changed)
    Q_PROPERTY(double barValue READ barValue NOTIFY changed)
    Q_PROPERTY(QStringList chips READ chips NOTIFY changed)
    Q_PROPERTY(bool showLiveProgress READ showLiveProgress NOTIFY changed)
    Q_PROPERTY(QString liveLabel READ liveLabel NOTIFY changed)
    Q_PROPERTY(double liveProgress READ liveProgress NOTIFY changed)
public:
    using PlayerFactory = std::function<std::unique_ptr<AudioClipPlayer>()>;

    explicit TranscriptionJobCardModel(QObject *parent = nullptr);
    // Must be defined where AudioClipPlayer is a complete type: destroying m_player needs the full
    // class, and this header only forward-declares it.
    ~TranscriptionJobCardModel() override;

    // Stores the factory and nothing else: a player already held in m_player is not replaced by
    // this call.
    void setPlayerFactory(PlayerFactory factory) { m_playerFactory = std::move(factory); }

    QString jobId() const { return m_jobId; }
    void setJobId(const QString &id);
    QVariantMap chatSettings() const { return m_chatSettings; }
    void setChatSettings(const QVariantMap &settings);

    // While loading, the ellipsis hides m_title, so its initial "Audio" is seen only once
    // m_loading is false.
    QString title() const { return m_loading ? QStringLiteral("…") : m_title; }
    QString status() const { return m_status; }
    QString statusText() const;
    bool loading() const { return m_loading; }
    // Only when the audio is there: a deleted job or a removed file leaves nothing to play.
    bool canPlay() const;
    bool playing() const { return m_playing; }
    QString timeLine() const;
    double barValue() const;
    QStringList chips() const;
    bool showLiveProgress() const;
    QString liveLabel() const;
    double liveProgress() const;

    const TranscriptionOptions &options() const { return m_options; }
    QString audioPath() const { return m_audioPath; }
    std::optional<qint64> knownDurationMs() const { return m_knownDurationMs; }
    double _effectiveTrimEndMs() const;
    bool _isTrimmed() const;

    // Returns nothing, so QML cannot wait for the result; C++ code can await the task that
    // loadMeta() returns.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void togglePlay();
    QCoro::Task<void> loadMeta();

Q_SIGNALS:
    void changed();

private:
    AudioClipPlayer *player();
    void onServiceUpdate();
    void onPosition(qint64 positionMs);
    double shownPositionMs() const;
    double endMs() const;

    PlayerFactory m_playerFactory;
    // Declared after the factory, so it is destroyed before it.
    std::unique_ptr<AudioClipPlayer> m_player;
    QString m_jobId;
    QVariantMap m_chatSettings;
    QString m_title = QStringLiteral("Audio");
    QString m_audioPath;
    TranscriptionOptions m_options;
    // Together with m_loading = true, a card that has loaded nothing yet reads as running, with
    // "…" for its title.
    QString m_status = QStringLiteral("running");
    // Empty means the length is not known, which is different from a length of 0.
    std::optional<qint64> m_knownDurationMs;
    bool m_loading = true;
    bool m_playing = false;
    qint64 m_positionMs = 0;
    qint64 m_loadedDurationMs = 0;
    quint64 m_loadGeneration = 0;
};

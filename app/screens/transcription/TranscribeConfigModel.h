#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AudioClipPlayer;
class Preferences;

// The transcribe dialog's state: the chosen audio file and its length, the
// trimmed section with its preview, timestamps and their granularity, and the
// spoken language. The timestamp and language choices are remembered when a
// transcription starts.
class TranscribeConfigModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString audioPath READ audioPath NOTIFY changed)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY changed)
    Q_PROPERTY(QString fileTitle READ fileTitle NOTIFY changed)
    Q_PROPERTY(QString fileSubtitle READ fileSubtitle NOTIFY changed)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(double trimStartMs READ trimStartMs NOTIFY changed)
    Q_PROPERTY(double trimEndMs READ trimEndMs NOTIFY changed)
    Q_PROPERTY(QString trimStartText READ trimStartText NOTIFY changed)
    Q_PROPERTY(QString trimEndText READ trimEndText NOTIFY changed)
    Q_PROPERTY(bool showTrim READ showTrim NOTIFY changed)
    Q_PROPERTY(bool probing READ probing NOTIFY changed)
    Q_PROPERTY(bool previewing READ previewing NOTIFY changed)
    Q_PROPERTY(bool includeTimestamps READ includeTimestamps WRITE setIncludeTimestamps NOTIFY changed)
    Q_PROPERTY(QString granularity READ granularity WRITE setGranularity NOTIFY changed)
    Q_PROPERTY(QString timestampSubtitle READ timestampSubtitle NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
public:
    using PlayerFactory = std::function<std::unique_ptr<AudioClipPlayer>()>;
    static constexpr int kProbeTimeoutMs = 10000;

    explicit TranscribeConfigModel(QObject *parent = nullptr);
    ~TranscribeConfigModel() override;

    // Tests: a player of their own and a preferences store of their own.
    void setPlayerFactory(PlayerFactory factory) { m_playerFactory = std::move(factory); }
    void setPreferences(Preferences *store) { m_preferences = store; }

    QString audioPath() const { return m_path; }
    bool hasFile() const { return !m_path.isEmpty(); }
    QString fileTitle() const;
    QString fileSubtitle() const;
    double durationMs() const { return m_durationMs; }
    double trimStartMs() const { return m_trimStartMs; }
    double trimEndMs() const { return m_trimEndMs; }
    QString trimStartText() const;
    QString trimEndText() const;
    bool showTrim() const { return hasFile() && m_durationMs > 0; }
    bool probing() const { return m_probing; }
    bool previewing() const { return m_previewing; }
    bool includeTimestamps() const { return m_includeTimestamps; }
    void setIncludeTimestamps(bool on);
    QString granularity() const { return m_granularity; }
    void setGranularity(const QString &value);
    QString timestampSubtitle() const;
    QString language() const { return m_language; }
    void setLanguage(const QString &code);
    QString languageName() const;
    bool canStart() const { return hasFile() && !m_probing; }

    Q_INVOKABLE void loadPrefs();
    // A local path or a file URL from the file dialog.
    Q_INVOKABLE void chooseFile(const QVariant &file);
    Q_INVOKABLE void setTrim(double startMs, double endMs);
    Q_INVOKABLE void togglePreview();
    // Saves the choices and emits accepted(); false without a file.
    Q_INVOKABLE bool start();
    Q_INVOKABLE void stopPreview();
    // The language search's rows for a query: code, name and the code shown under it.
    Q_INVOKABLE static QVariantList languageRows(const QString &query);
    // The options of the result as JSON text.
    Q_INVOKABLE QString optionsJson() const;

Q_SIGNALS:
    void changed();
    void accepted(const QString &audioPath, const QString &optionsJson);

private:
    AudioClipPlayer *player();
    void finishProbe(double durationMs);
    void seekPreviewToTrimStart();
    void onPosition(qint64 positionMs);

    PlayerFactory m_playerFactory;
    std::unique_ptr<AudioClipPlayer> m_player;
    Preferences *m_preferences = nullptr;
    QString m_path;
    double m_durationMs = 0;
    double m_trimStartMs = 0;
    double m_trimEndMs = 0;
    bool m_probing = false;
    bool m_previewing = false;
    bool m_includeTimestamps = true;
    QString m_granularity = QStringLiteral("phrase");
    QString m_language = QStringLiteral("auto");
    QTimer m_probeTimer;
    quint64 m_probeGeneration = 0;
};

/*
 * Takes one audio file from choice to the accepted() signal. Choosing a file starts a probe for
 * its length, ended by a length from the player, a failure or a timeout, and the end of the probe
 * sets the trim to the whole clip. Probe and preview share one player, so its signals are sorted
 * by m_probing and m_previewing. The constructor leaves the default choices in place; loadPrefs()
 * has to run for the stored ones to appear, and start() writes them back.
 */
#include "screens/transcription/TranscribeConfigModel.h"

#include "screens/transcription/TranscriptionTexts.h"
#include "services/speech/AudioClipPlayer.h"
#include "services/transcription/TranscriptionJob.h"
#include "services/transcription/TranscriptionPreferences.h"
#include "services/transcription/WhisperLanguage.h"

#include <QDebug>
#include <QFileInfo>

#include <cmath>

TranscribeConfigModel::TranscribeConfigModel(QObject *parent) : QObject(parent)
{
    m_probeTimer.setSingleShot(true);
    m_probeTimer.setInterval(kProbeTimeoutMs);
    // A file whose length never arrives is still accepted, without a trim.
    connect(&m_probeTimer, &QTimer::timeout, this, [this] {
        if (m_probing) finishProbe(0);
    });
}

TranscribeConfigModel::~TranscribeConfigModel()
{
    // The connections go first: a signal sent during stop() would otherwise run handlers on a
    // model that is being torn down.
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
    }
}

AudioClipPlayer *TranscribeConfigModel::player()
{
    if (m_player) return m_player.get();
    // Made on first use: a dialog that never plays opens no audio device.
    m_player = m_playerFactory ? m_playerFactory() : std::make_unique<MediaClipPlayer>();
    AudioClipPlayer *p = m_player.get();
    // A length counts only while probing. Taking a later report would put the trim end back to the
    // full length and lose the section set by the user.
    connect(p, &AudioClipPlayer::durationChanged, this, [this](qint64 ms) {
        if (m_probing && ms > 0) finishProbe(double(ms));
    });
    // One failure can end both uses: a waiting probe finishes without a length, and a running
    // preview is marked as stopped.
    connect(p, &AudioClipPlayer::failed, this, [this](const QString &message) {
        qInfo().noquote() << QStringLiteral("Transcribe preview: ") + message;
        if (m_probing) finishProbe(0);
        if (m_previewing) {
            m_previewing = false;
            Q_EMIT changed();
        }
    });
    connect(p, &AudioClipPlayer::positionChanged, this, &TranscribeConfigModel::onPosition);
    connect(p, &AudioClipPlayer::completed, this, [this] {
        if (!m_previewing) return;
        m_previewing = false;
        Q_EMIT changed();
    });
    return p;
}

void TranscribeConfigModel::loadPrefs()
{
    m_includeTimestamps = TranscriptionPreferences::includeTimestamps(m_preferences);
    m_granularity = TranscriptionPreferences::timestampGranularity(m_preferences);
    m_language = TranscriptionPreferences::language(m_preferences);
    Q_EMIT changed();
}

QString TranscribeConfigModel::fileTitle() const
{
    return hasFile() ? QFileInfo(m_path).fileName() : QStringLiteral("Choose audio file");
}

QString TranscribeConfigModel::fileSubtitle() const
{
    if (!hasFile()) return QStringLiteral("WAV, MP3, M4A, AAC, CAF, FLAC…");
    // 12345 ms reads "Duration: 12.3s". Without a length, while probing or after a probe that
    // found none, the text below shows instead.
    if (m_durationMs > 0) return QStringLiteral("Duration: ") + QString::number(m_durationMs / 1000.0, 'f', 1) + u's';
    return QStringLiteral("Click to change file");
}

QString TranscribeConfigModel::trimStartText() const
{
    return TranscriptionTexts::formatDialogMs(m_trimStartMs);
}

QString TranscribeConfigModel::trimEndText() const
{
    return TranscriptionTexts::formatDialogMs(m_trimEndMs);
}

void TranscribeConfigModel::setIncludeTimestamps(bool on)
{
    if (m_includeTimestamps == on) return;
    m_includeTimestamps = on;
    Q_EMIT changed();
}

void TranscribeConfigModel::setGranularity(const QString &value)
{
    // Any value but "word" becomes "phrase", so m_granularity takes no third value from here.
    const QString next = value == QLatin1String("word") ? value : QStringLiteral("phrase");
    if (m_granularity == next) return;
    m_granularity = next;
    Q_EMIT changed();
}

QString TranscribeConfigModel::timestampSubtitle() const
{
    return m_granularity == QLatin1String("word") ? QStringLiteral("Word-level timing for subtitles")
                                                  : QStringLiteral("Phrase-level timing for subtitles");
}

void TranscribeConfigModel::setLanguage(const QString &code)
{
    if (code.isEmpty() || m_language == code) return;
    m_language = code;
    Q_EMIT changed();
}

QString TranscribeConfigModel::languageName() const
{
    // A code without a row in the language table is shown as it is.
    if (const std::optional<WhisperLanguage> row = WhisperLanguage::findByCode(m_language)) return row->name;
    return m_language;
}

void TranscribeConfigModel::chooseFile(const QVariant &file)
{
    QString path;
    // Three forms arrive here: a QUrl, a "file:" URL as text, and a plain path. A URL that isn't a
    // local file gives an empty path, and the current file then stays chosen.
    if (file.typeId() == QMetaType::QUrl) {
        path = file.toUrl().toLocalFile();
    } else {
        const QString text = file.toString();
        path = text.startsWith(QLatin1String("file:")) ? QUrl(text).toLocalFile() : text;
    }
    if (path.isEmpty()) return;
    AudioClipPlayer *p = player();
    p->stop();
    m_path = path;
    m_probing = true;
    m_durationMs = 0;
    m_trimStartMs = 0;
    m_trimEndMs = 0;
    m_previewing = false;
    ++m_probeGeneration;
    // Listeners see the new file with probing on and canStart() false before load() gets a chance
    // to end the probe.
    Q_EMIT changed();
    QString error;
    if (!p->load(path, &error)) {
        qInfo().noquote() << QStringLiteral("Transcribe preview: ") + error;
        finishProbe(0);
        return;
    }
    // The length may be known as soon as load() returns. Only otherwise does the timer start,
    // which limits the wait for durationChanged to ten seconds.
    if (p->durationMs() > 0) {
        finishProbe(double(p->durationMs()));
        return;
    }
    m_probeTimer.start();
}

void TranscribeConfigModel::finishProbe(double durationMs)
{
    m_probeTimer.stop();
    m_probing = false;
    // Zero means an unknown length: canStart() turns true all the same, while showTrim() stays
    // false and the trim end stays 0.
    m_durationMs = std::floor(std::max(0.0, durationMs));
    m_trimEndMs = m_durationMs;
    Q_EMIT changed();
}

void TranscribeConfigModel::setTrim(double startMs, double endMs)
{
    const double previousStart = m_trimStartMs;
    // The start is kept at 0 or above and the end at or after the start: (-200, 5000) gives 0 to
    // 5000, and (4000, 1000) gives 4000 to 4000.
    m_trimStartMs = std::max(0.0, startMs);
    m_trimEndMs = std::max(m_trimStartMs, endMs);
    Q_EMIT changed();
    // Only a moved start seeks. A moved end needs no action, as onPosition() reads it afresh at
    // the next report.
    if (m_trimStartMs != previousStart && m_previewing) seekPreviewToTrimStart();
}

void TranscribeConfigModel::seekPreviewToTrimStart()
{
    if (!m_previewing || !hasFile() || !m_player) return;
    m_player->seek(std::llround(m_trimStartMs));
    if (!m_player->isPlaying()) m_player->play();
}

void TranscribeConfigModel::togglePreview()
{
    if (!hasFile()) return;
    AudioClipPlayer *p = player();
    if (m_previewing) {
        p->pause();
        m_previewing = false;
        Q_EMIT changed();
        return;
    }
    QString error;
    // Each preview loads the file again and begins at the trim start, so turning it off and on
    // doesn't resume where it paused.
    if (!p->load(m_path, &error)) {
        qInfo().noquote() << QStringLiteral("Transcribe preview: ") + error;
        return;
    }
    p->seek(std::llround(m_trimStartMs));
    p->play();
    m_previewing = true;
    Q_EMIT changed();
}

void TranscribeConfigModel::onPosition(qint64 positionMs)
{
    if (!m_previewing || !m_player) return;
    // A trim end of 0 falls back to the file's length. If that is 0 too, there is no end to check
    // and the preview runs until the player reports completion or it is stopped.
    const double end = m_trimEndMs > 0 ? m_trimEndMs : m_durationMs;
    if (end <= 0) return;
    if (positionMs >= std::llround(end)) {
        m_player->pause();
        m_previewing = false;
        Q_EMIT changed();
    }
}

void TranscribeConfigModel::stopPreview()
{
    if (m_player) m_player->stop();
    if (m_previewing) {
        m_previewing = false;
        Q_EMIT changed();
    }
}

QString TranscribeConfigModel::optionsJson() const
{
    TranscriptionOptions options;
    options.includeTimestamps = m_includeTimestamps;
    options.timestampGranularity = m_granularity;
    options.language = m_language;
    options.trimStartMs = m_trimStartMs;
    // The same fallback as in the preview; with no known length the end is written as 0.
    options.trimEndMs = m_trimEndMs > 0 ? m_trimEndMs : m_durationMs;
    return options.toJsonText();
}

bool TranscribeConfigModel::start()
{
    if (!hasFile()) return false;
    stopPreview();
    try {
        // The three writes run in order, so a throw skips those after it.
        TranscriptionPreferences::setIncludeTimestamps(m_includeTimestamps, m_preferences);
        TranscriptionPreferences::setTimestampGranularity(m_granularity, m_preferences);
        TranscriptionPreferences::setLanguage(m_language, m_preferences);
    } catch (const std::exception &error) {
        // The choices stay for this run; the transcription still starts.
        qWarning().noquote() << QStringLiteral("Transcription choices not saved: ") + QString::fromUtf8(error.what());
    }
    Q_EMIT accepted(m_path, optionsJson());
    return true;
}

QVariantList TranscribeConfigModel::languageRows(const QString &query)
{
    QVariantList rows;
    for (const WhisperLanguage &row : WhisperLanguage::search(query)) {
        // "de" gets the subtitle "DE"; "auto" is no real language code and gets none.
        rows.append(QVariantMap{
            {QStringLiteral("code"), row.code},
            {QStringLiteral("name"), row.name},
            {QStringLiteral("subtitle"), row.code == QLatin1String("auto") ? QString() : row.code.toUpper()},
        });
    }
    return rows;
}

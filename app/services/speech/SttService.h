#pragma once

#include "services/speech/SttRecognitionResult.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class MacSystemSttService;
class WhisperSttService;

// The one entry point for speech to text: chooses between on-device Whisper
// ("whisper") and the system recogniser ("system"), falls back from one to the
// other once when the chosen one cannot work, and forwards the chosen engine's
// status, level and error events. Linux has no system recogniser, so there a
// "system" request lands on Whisper.
class SttService : public QObject
{
    Q_OBJECT
public:
    using ResultCallback = std::function<void(const SttRecognitionResult &)>;

    static SttService &instance();
    // Tests pass their own engines.
    SttService(WhisperSttService &whisper, MacSystemSttService &system, QObject *parent = nullptr);

    QCoro::Task<bool> initialize(QString locale, QString engine);
    QCoro::Task<bool> startListening(QString locale, ResultCallback onResult, int maxListenSeconds, QString engine);
    QCoro::Task<void> stopListening();
    QCoro::Task<void> cancelListening();

    bool isListening() const { return m_listening; }
    bool isReady() const { return m_ready; }
    QString activeEngine() const { return m_activeEngine; }
    std::optional<QString> currentEngine() const { return m_currentEngine; }

    static bool isBenignSystemSttError(const QString &error);
    static QString whisperLanguageFromLocale(const QString &locale);

Q_SIGNALS:
    void status(const QString &status);
    void soundLevel(double level);
    void error(const QString &message);

private:
    QCoro::Task<bool> initializeEngine(QString locale, QString engine, bool isFallback);
    void attachWhisper();
    void detachWhisper();
    void attachSystem();
    void detachSystem();

    WhisperSttService &m_whisper;
    MacSystemSttService &m_system;
    bool m_initialized = false;
    bool m_ready = false;
    bool m_listening = false;
    QString m_activeEngine = QStringLiteral("whisper");
    std::optional<QString> m_currentEngine;
    QString m_locale = QStringLiteral("en_US");
    bool m_whisperAttached = false;
    bool m_systemAttached = false;
};

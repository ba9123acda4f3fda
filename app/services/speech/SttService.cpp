/*
 * Routes speech-to-text calls to one of two engines and keeps a single set of state flags for
 * both. startListening first gets the wanted engine ready through initialize, which may end on the
 * other engine; m_activeEngine then decides where start, stop and cancel go. m_currentEngine names
 * the engine last set up and is emptied when a setup or a system start fails. Engine signals are
 * forwarded only between attach and detach, and their status also drives m_listening. A coroutine
 * here can outlast the object, so after a wait it checks a QPointer before it touches members.
 */
#include "services/speech/SttService.h"

#include "services/speech/MacSystemSttService.h"
#include "services/speech/VoiceCapturePermissions.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperSttService.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace
{
void frontLog(const QString &line)
{
    qInfo().noquote() << QStringLiteral("🎤 ") + line;
}
} // namespace

SttService &SttService::instance()
{
    static SttService service(WhisperSttService::instance(), MacSystemSttService::instance());
    return service;
}

SttService::SttService(WhisperSttService &whisper, MacSystemSttService &system, QObject *parent)
    : QObject(parent), m_whisper(whisper), m_system(system)
{
}

// Matches by substring in lower case, so a code inside a longer message counts too, such as
// "ERROR_NO_MATCH: nothing heard".
bool SttService::isBenignSystemSttError(const QString &error)
{
    const QString lower = error.toLower();
    return lower.contains(u"error_no_match") || lower.contains(u"error_speech_timeout") ||
           lower.contains(u"error_client");
}

// Keeps what stands before the first "-" or "_", in lower case: "en_US" gives "en", "zh-Hans-CN"
// gives "zh", and "DE" without a separator gives "de".
QString SttService::whisperLanguageFromLocale(const QString &locale)
{
    const qsizetype cut = locale.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    return (cut < 0 ? locale : locale.left(cut)).toLower();
}

void SttService::attachWhisper()
{
    // Without the flag a second call would connect again, and every status, level and error would
    // be emitted twice.
    if (m_whisperAttached) return;
    m_whisperAttached = true;
    // Any status other than "listening" clears m_listening, so the flag follows the engine even
    // when it stops by itself.
    connect(&m_whisper, &WhisperSttService::status, this, [this](const QString &s) {
        m_listening = s == u"listening";
        Q_EMIT status(s);
    });
    connect(&m_whisper, &WhisperSttService::soundLevel, this, &SttService::soundLevel);
    connect(&m_whisper, &WhisperSttService::error, this, &SttService::error);
}

void SttService::detachWhisper()
{
    if (!m_whisperAttached) return;
    // Drops the status lambda as well, because it was connected with this object as its context.
    m_whisper.disconnect(this);
    m_whisperAttached = false;
}

void SttService::attachSystem()
{
    if (m_systemAttached) return;
    m_systemAttached = true;
    connect(&m_system, &MacSystemSttService::status, this, [this](const QString &s) {
        m_listening = s == u"listening";
        Q_EMIT status(s);
    });
    connect(&m_system, &MacSystemSttService::soundLevel, this, &SttService::soundLevel);
    connect(&m_system, &MacSystemSttService::error, this, &SttService::error);
}

void SttService::detachSystem()
{
    if (!m_systemAttached) return;
    m_system.disconnect(this);
    m_systemAttached = false;
}

QCoro::Task<bool> SttService::initialize(QString locale, QString engine)
{
    return initializeEngine(std::move(locale), std::move(engine), false);
}

// Sets up one engine and, if that cannot work, calls itself for the other with isFallback set.
// That flag ends the chain: a fallback that fails too returns false instead of switching back.
QCoro::Task<bool> SttService::initializeEngine(QString locale, QString engine, bool isFallback)
{
    QPointer<SttService> self(this);
    // The recursive calls pass an empty locale, which keeps the one stored here.
    if (!locale.isEmpty()) m_locale = locale;
    const bool sandboxed = VoiceCapturePermissions::isSandboxed();
    // Leaves m_initialized true but m_ready false, so the next startListening goes through
    // initialize again. With m_currentEngine empty, neither shortcut for an engine already in use
    // applies.
    const auto failed = [this] {
        m_ready = false;
        m_initialized = true;
        m_currentEngine.reset();
        m_activeEngine = QStringLiteral("whisper");
        return false;
    };
    if (engine == u"whisper") {
        // Whisper is already set up: a new locale is only stored in m_locale, and the engine is
        // not initialized again.
        if (m_currentEngine == u"whisper" && m_whisper.isReady()) {
            m_activeEngine = QStringLiteral("whisper");
            m_ready = m_initialized = true;
            attachWhisper();
            co_return true;
        }
        if (m_currentEngine == u"system") {
            // Must come before m_activeEngine changes, since stopListening uses it to find the
            // engine to stop. Detaching afterwards lets status sent during the stop still get
            // through.
            co_await stopListening();
            if (!self) co_return false;
            detachSystem();
        }
        WhisperModelManager &models = WhisperModelManager::instance();
        if (models.isModelReady()) {
            // The answer is kept only once this service is known to still exist.
            const bool whisperReady = co_await m_whisper.initialize(whisperLanguageFromLocale(m_locale));
            if (!self) co_return false;
            m_ready = whisperReady;
            if (m_ready) {
                m_initialized = true;
                m_activeEngine = QStringLiteral("whisper");
                m_currentEngine = QStringLiteral("whisper");
                attachWhisper();
                co_return true;
            }
            if (sandboxed || isFallback) {
                frontLog(sandboxed ? QStringLiteral("Whisper engine unavailable — system STT skipped (sandboxed Mac)")
                                   : QStringLiteral("Whisper engine unavailable"));
                co_return failed();
            }
            frontLog(QStringLiteral("Whisper engine unavailable — falling back to system STT"));
            co_return co_await initializeEngine(QString(), QStringLiteral("system"), true);
        }
        if (const std::optional<QString> usable = models.resolveUsableModelId()) {
            frontLog(QStringLiteral("Whisper: retrying initialize with ready model ") + *usable);
            // isFallback is passed on as it came, so a retry within a fallback still may not
            // switch engines.
            co_return co_await initializeEngine(QString(), QStringLiteral("whisper"), isFallback);
        }
        if (sandboxed || isFallback) {
            frontLog(sandboxed ? QStringLiteral(
                                     "Whisper model missing — system STT skipped (sandboxed Mac; download Whisper)")
                               : QStringLiteral("Whisper model missing"));
            co_return failed();
        }
        frontLog(QStringLiteral("Whisper model missing — falling back to system STT"));
        co_return co_await initializeEngine(QString(), QStringLiteral("system"), true);
    }
    // Anything but "whisper" is the system recogniser.
    if (m_currentEngine == u"system" && m_ready) {
        m_activeEngine = QStringLiteral("system");
        m_initialized = true;
        co_return true;
    }
    if (m_currentEngine == u"whisper") {
        co_await stopListening();
        if (!self) co_return false;
        // Whisper's capture is let go before the system recogniser is tried; the signals stay
        // connected until that is done.
        co_await m_whisper.releaseCapture();
        if (!self) co_return false;
        detachWhisper();
    }
    const bool available = co_await m_system.isAvailable();
    if (!self) co_return false;
    if (!available) {
        frontLog(QStringLiteral("Native macOS speech unavailable (dev/sandboxed launch) — switching to Whisper"));
        if (isFallback) co_return failed();
        co_return co_await initializeEngine(QString(), QStringLiteral("whisper"), true);
    }
    attachSystem();
    m_activeEngine = QStringLiteral("system");
    m_currentEngine = QStringLiteral("system");
    m_ready = m_initialized = true;
    frontLog(QStringLiteral("System STT: using native macOS speech recognizer"));
    co_return true;
}

QCoro::Task<bool> SttService::startListening(QString locale, ResultCallback onResult, int maxListenSeconds,
                                             QString engine)
{
    Q_UNUSED(maxListenSeconds) // accepted, applied by neither engine
    QPointer<SttService> self(this);
    // Any engine name but "whisper" counts as "system", as in initializeEngine.
    const QString wanted = engine == u"whisper" ? engine : QStringLiteral("system");
    // After a fallback m_activeEngine differs from the wanted engine, so each new start tries the
    // wanted one again. A "system" request that landed on Whisper asks the system recogniser for
    // its availability every time.
    if (!m_initialized || m_activeEngine != wanted || !m_ready) {
        const bool ok = co_await initialize(locale, engine);
        if (!self || !ok) co_return false;
    }
    if (!m_ready) co_return false;
    if (m_listening) {
        co_await stopListening();
        // Leaves a short gap between stopping the old session and starting the new one. The sleep
        // uses no member, so one check of self after both waits is enough.
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        if (!self) co_return false;
    } else if (wanted == u"system") {
        co_await m_whisper.releaseCapture();
        if (!self) co_return false;
    }
    if (m_activeEngine == u"whisper") {
        // Set before the wait so that isListening() is already true while Whisper starts; a failed
        // start takes it back.
        m_listening = true;
        const bool started = co_await m_whisper.startListening(locale, std::move(onResult));
        if (!self) co_return false;
        if (!started) m_listening = false;
        co_return started;
    }
    if (m_systemAttached) {
        const bool started = co_await m_system.startListening(locale, std::move(onResult));
        if (!self) co_return false;
        m_listening = started;
        // Makes the next initialize for "system" ask for availability again instead of taking the
        // shortcut for an engine already in use.
        if (!started) m_currentEngine.reset();
        co_return started;
    }
    frontLog(QStringLiteral("System STT not available — re-initializing"));
    // The result is not used: this call returns false either way and onResult is dropped, so the
    // caller has to start again.
    co_await initialize(locale, QStringLiteral("system"));
    if (self) m_listening = false;
    co_return false;
}

QCoro::Task<void> SttService::stopListening()
{
    QPointer<SttService> self(this);
    if (m_activeEngine == u"whisper") {
        // Even when Whisper is not listening it may hold the capture, so that is released instead.
        if (m_whisper.isListening())
            co_await m_whisper.stopListening();
        else
            co_await m_whisper.releaseCapture();
    } else if (m_systemAttached) {
        co_await m_system.stopListening();
    }
    if (self) m_listening = false;
}

// Chooses the engine as stopListening does, and likewise clears m_listening whichever branch ran.
QCoro::Task<void> SttService::cancelListening()
{
    QPointer<SttService> self(this);
    if (m_activeEngine == u"whisper") {
        if (m_whisper.isListening())
            co_await m_whisper.cancelListening();
        else
            co_await m_whisper.releaseCapture();
    } else if (m_systemAttached) {
        co_await m_system.cancelListening();
    }
    if (self) m_listening = false;
}

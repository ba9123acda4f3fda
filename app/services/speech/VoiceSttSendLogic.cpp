/*
 * Builds one dictated text from a stream of interim and final results and sends it once the
 * speaker pauses. Finals are merged into m_committed, the newest accepted interim waits in
 * m_interim, and displayText() joins the two for the display callback. While text is buffered,
 * results and speech activity restart the one silence timer, whose timeout folds in the interim
 * and calls the send callback. commitSession() keeps a closing session's interim and arms
 * m_restartCheck, which holds back stray words from the next session.
 */
#include "services/speech/VoiceSttSendLogic.h"

#include "services/speech/WhisperTranscriptStabilizer.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace WTS = WhisperTranscriptStabilizer;

namespace
{
QStringList lowerCasedWords(const QString &text)
{
    QStringList out = WTS::words(text);
    for (QString &w : out)
        w = w.toLower();
    return out;
}
} // namespace

VoiceSttSendLogic::VoiceSttSendLogic(TextCallback onSend, TextCallback onDisplay, QObject *parent)
    : QObject(parent), m_onSend(std::move(onSend)), m_onDisplay(std::move(onDisplay))
{
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, &VoiceSttSendLogic::onSilence);
}

// Compares the exact text first and the normalised text second, and joins the two only when
// neither repeats the other, so a recogniser that says a phrase again does not double it. "send
// the" with "send the report" gives "send the report"; "send the report" with "the report" stays
// as it is.
QString VoiceSttSendLogic::mergePhrase(const QString &committed, const QString &next)
{
    if (committed.isEmpty()) return next;
    if (next.isEmpty()) return committed;
    if (committed == next) return committed;
    const QString a = committed.trimmed();
    const QString b = next.trimmed();
    if (b.startsWith(a)) return b;
    if (a.endsWith(b)) return a;
    const QString na = WTS::normalized(a);
    const QString nb = WTS::normalized(b);
    if (na == nb) return a;
    if (nb.startsWith(na)) return b;
    if (na.endsWith(nb)) return a;
    return WTS::collapseRepeats(a + u' ' + b);
}

// A final counts as stray only if at least 30 characters are committed, it has at most 40% of
// their length, and it shares no word of three or more characters with the last ten committed
// words. Against 50 committed characters, a final of 21 is kept without a look at its words.
bool VoiceSttSendLogic::isLikelyRestartArtifact(const QString &committed, const QString &finalText)
{
    if (committed.size() < 30) return false;
    if (double(finalText.size()) > 0.4 * double(committed.size())) return false;
    QStringList tail = lowerCasedWords(committed);
    if (tail.size() > 10) tail = tail.mid(tail.size() - 10);
    const QSet<QString> last(tail.begin(), tail.end());
    for (const QString &w : lowerCasedWords(finalText))
        if (w.size() >= 3 && last.contains(w)) return false;
    return true;
}

// One sign of continuity is enough: 45% of the committed length (45 characters against 100), the
// same beginning, or a shared word among the last eight.
bool VoiceSttSendLogic::interimContinuesCommitted(const QString &committed, const QString &interim)
{
    if (committed.isEmpty()) return true;
    if (double(interim.size()) >= 0.45 * double(committed.size())) return true;
    if (interim.toLower().startsWith(committed.toLower())) return true;
    QStringList tail = lowerCasedWords(committed);
    if (tail.size() > 8) tail = tail.mid(tail.size() - 8);
    const QSet<QString> last(tail.begin(), tail.end());
    for (const QString &w : lowerCasedWords(interim))
        if (w.size() >= 3 && last.contains(w)) return true;
    return false;
}

QString VoiceSttSendLogic::displayText() const
{
    if (m_interim.isEmpty()) return m_committed;
    if (m_committed.isEmpty()) return m_interim;
    if (m_restartCheck && !interimContinuesCommitted(m_committed, m_interim)) return m_committed;
    return mergePhrase(m_committed, m_interim);
}

bool VoiceSttSendLogic::hasBufferedSpeech() const
{
    return !m_committed.trimmed().isEmpty() || !m_interim.trimmed().isEmpty();
}

void VoiceSttSendLogic::handleResult(const SttRecognitionResult &result, double pauseSeconds)
{
    const QString text = result.text.trimmed();
    if (result.isFinal) {
        m_interim.clear();
        if (!text.isEmpty()) {
            if (m_restartCheck && isLikelyRestartArtifact(m_committed, text)) {
                // The check is spent on one final; the next is merged whatever it says.
                m_restartCheck = false;
                show();
                scheduleSendAfterSilence(pauseSeconds);
                return;
            }
            m_restartCheck = false;
            m_committed = mergePhrase(m_committed, text);
        }
    } else if (!text.isEmpty()) {
        if (m_interim.isEmpty() || WTS::shouldAcceptInterimUpdate(m_interim, text)) m_interim = text;
        if (m_restartCheck && interimContinuesCommitted(m_committed, text)) m_restartCheck = false;
    }
    show();
    if (hasBufferedSpeech()) scheduleSendAfterSilence(pauseSeconds);
}

void VoiceSttSendLogic::notifySpeechActivity(double pauseSeconds)
{
    if (hasBufferedSpeech() || m_silence.isActive()) scheduleSendAfterSilence(pauseSeconds);
}

void VoiceSttSendLogic::commitSession()
{
    if (!m_interim.isEmpty()) {
        m_committed = mergePhrase(m_committed, m_interim);
        m_interim.clear();
        m_restartCheck = true;
    }
    m_silence.stop();
    show();
}

void VoiceSttSendLogic::reset()
{
    m_silence.stop();
    m_committed.clear();
    m_interim.clear();
    m_restartCheck = false;
    show();
}

int VoiceSttSendLogic::clampedPauseMs(double pauseSeconds)
{
    // std::clamp would pass NaN through, and converting that to int is undefined. Infinity also
    // becomes 1 second, not 300.
    if (!std::isfinite(pauseSeconds)) pauseSeconds = 1;
    return int(std::clamp(pauseSeconds, 1.0, 300.0) * 1000.0);
}

void VoiceSttSendLogic::scheduleSendAfterSilence(double pauseSeconds)
{
    m_silence.stop();
    m_silence.start(clampedPauseMs(pauseSeconds));
}

void VoiceSttSendLogic::onSilence()
{
    if (!m_interim.isEmpty()) {
        m_committed = mergePhrase(m_committed, m_interim);
        m_interim.clear();
    }
    // The committed text stays after the send until reset() clears it.
    const QString text = m_committed.trimmed();
    if (!text.isEmpty() && m_onSend) m_onSend(text);
}

void VoiceSttSendLogic::show()
{
    if (m_onDisplay) m_onDisplay(displayText());
}

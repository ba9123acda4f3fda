// Pieces beside every reply stream: the temporary assistant message, the status
// line with its phase log, partial saves and the repetition stop.
#include "providers/ChatProvider.h"

#include "providers/chat/PendingOperation.h"
#include "providers/chat/StreamingPhase.h"
#include "utils/ErrorText.h"

#include <QDebug>

// Keeps the text of a reply safe while it streams. A timer leads to _savePartialResponse(), which
// writes the text so far into one "partial_" row; _stopPartialSaveTimer() ends this and deletes
// the row, and _keepPartialReplyAfterError() stores a broken-off text under a lasting id. The
// saves are coroutines sharing members, so flags and a PendingOperation keep them from
// overlapping.
QString ChatProvider::newTempMessageId(const Timestamp &now)
{
    return QStringLiteral("temp_") + QString::number(now.millisecondsSinceEpoch());
}

ChatMessage ChatProvider::_createTempAssistantMessage(const QString &id, const QString &content)
{
    ChatMessage message;
    message.id = id;
    message.content = content;
    message.role = QStringLiteral("assistant");
    message.timestamp = now();
    if (_pendingAlternatives) {
        message.alternatives = *_pendingAlternatives;
        // The index points one past the earlier versions: with two stored alternatives it is 2,
        // the place of the reply now being written.
        message.alternativeIndex = static_cast<int>(_pendingAlternatives->size());
    }
    // Used up by this message, so the next reply doesn't inherit the alternatives.
    _pendingAlternatives.reset();
    return message;
}

void ChatProvider::_setStreamingStatus(std::optional<QString> status)
{
    if (!status) {
        _streamingStatus.reset();
        _streamingPhaseLog.clear();
        return;
    }
    // A newer status cancels the delayed removal of "Cancelled".
    if (*status != QLatin1String("Cancelled")) m_cancelledStatusTimer->stop();
    _streamingStatus = status;
    // Only texts that map to a known phase enter the log; others just change the status line.
    if (const std::optional<QString> phase = StreamingPhase::canonical(*status)) {
        StreamingPhase::record(_streamingPhaseLog, *phase);
    }
}

bool ChatProvider::_stopIfRepetitionLoop(const QString &text)
{
    if (!m_repetitionGuard.update(text)) return false;
    qInfo().noquote() << QStringLiteral("🛑 Stopping generation: repetition loop detected");
    _cancelRequested = true;
    _cancelActiveGenerations();
    return true;
}

// ---------------------------------------------------------------- partial saves

void ChatProvider::_startPartialSaveTimer()
{
    m_partialSaveTimer->stop();
    m_partialSaveTimer->start(kPartialSaveMs);
}

QCoro::Task<> ChatProvider::runPartialSave()
{
    // A tick never waits for the previous save; the save itself serialises.
    co_await _savePartialResponse();
}

// Inserts the row on the first successful pass and updates that same row afterwards. If two ticks
// arrive during a slow insert, both set the flag and wait, and one extra pass writes the newest
// text for both.
QCoro::Task<> ChatProvider::_savePartialResponse()
{
    if (m_partialSaveRunning) {
        // One save at a time: the running one makes one more pass with the
        // newest text, and this caller waits for it.
        m_partialSaveAgain = true;
        co_await PendingOperation::wait(m_partialSaveDone, false);
        co_return;
    }
    // Held weakly so it doesn't prolong the token; after each wait it shows whether the provider
    // still exists.
    const std::weak_ptr<int> alive = m_lifeToken;
    m_partialSaveRunning = true;
    auto done = std::make_shared<PendingOperation>();
    m_partialSaveDone = done;
    do {
        m_partialSaveAgain = false;
        // Leaves the loop instead of returning, so the running flag is cleared and waiting callers
        // are released below.
        if (!_currentConversation || _partialResponseContent.isEmpty() || !_isSendingMessage) break;
        const QString conversationId = _currentConversation->id;
        const Timestamp at = now();
        try {
            if (!_partialMessageId) {
                ChatMessage message;
                message.id = QStringLiteral("partial_") + QString::number(at.millisecondsSinceEpoch());
                message.content = _partialResponseContent;
                message.role = QStringLiteral("assistant");
                message.timestamp = at;
                co_await storeInsertMessage(message, conversationId);
                if (alive.expired()) co_return;
                // Set only once the insert has succeeded. After a failure it stays empty, and the
                // next pass tries an insert again rather than updating a row that doesn't exist.
                _partialMessageId = message.id;
                m_partialConversationId = conversationId;
                qInfo().noquote()
                    << QStringLiteral("💾 Partial response saved (new): %1 chars").arg(message.content.size());
            } else {
                ChatMessage message;
                message.id = *_partialMessageId;
                message.content = _partialResponseContent;
                message.role = QStringLiteral("assistant");
                message.timestamp = at;
                co_await storeUpdateMessage(message, m_partialConversationId.value_or(conversationId));
                if (alive.expired()) co_return;
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "⚠️ Partial save failed: " + ErrorText::of(e);
            if (alive.expired()) co_return;
        }
    } while (m_partialSaveAgain);
    m_partialSaveRunning = false;
    done->finish();
}

QCoro::Task<> ChatProvider::_stopPartialSaveTimer()
{
    // Stopped before the wait below, so no new tick starts a save in the meantime.
    m_partialSaveTimer->stop();
    // A save in flight finishes its insert first, so its row is the one deleted
    // below and no orphan "partial_" row is left behind.
    if (m_partialSaveRunning) {
        m_partialSaveAgain = false;
        co_await PendingOperation::wait(m_partialSaveDone, false);
    }
    if (_partialMessageId) {
        const QString id = *_partialMessageId;
        try {
            co_await storeDeleteMessage(id);
            qInfo().noquote() << "🗑️ Cleaned up partial message: " + id;
        } catch (const std::exception &e) {
            qWarning().noquote() << "⚠️ Could not clean up partial message: " + ErrorText::of(e);
        }
        // Forgotten even if the delete failed, so the next reply starts with its own row.
        _partialMessageId.reset();
        m_partialConversationId.reset();
    }
    // Cleared last, after any running save has finished with the text.
    _partialResponseContent.clear();
}

QCoro::Task<> ChatProvider::onAppPaused()
{
    if (!_isSendingMessage || _partialResponseContent.isEmpty()) co_return;
    qInfo().noquote() << QStringLiteral("📱 App paused during streaming – saving partial response");
    co_await _savePartialResponse();
}

QCoro::Task<> ChatProvider::_keepPartialReplyAfterError(QString conversationId, QString text)
{
    // A stream that failed part-way keeps what had arrived as the reply, next to
    // the error, instead of dropping it with the partial row.
    if (text.trimmed().isEmpty()) co_return;
    ChatMessage reply;
    // A fresh id without the "temp_" prefix, so the filters that drop temporary messages leave
    // this reply alone.
    reply.id = newConversationId();
    reply.content = text;
    reply.role = QStringLiteral("assistant");
    reply.timestamp = now();
    try {
        co_await storeInsertMessage(reply, conversationId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "⚠️ Could not keep the partial reply: " + ErrorText::of(e);
        co_return;
    }
    // Checked after the insert, since another chat may have been opened during the wait. In that
    // case the reply is only stored and its chat marked unread.
    if (_currentConversation && _currentConversation->id == conversationId) {
        _currentMessages.removeIf([](const ChatMessage &m) { return m.id.startsWith(QLatin1String("temp_")); });
        _currentMessages.append(reply);
    } else {
        _unreadConversationIds.insert(conversationId);
    }
}

/*
 * Replaces the clock, the recogniser and the chat that the voice loop works with, so that a test
 * decides when and how each of them acts. The test sets the public fields, lets the loop call the
 * overrides, then moves things on with advance(), hear() or reply() and checks the recorded calls.
 * The recogniser stamps its starts with the scheduler's time and holds only a reference to it, so
 * the scheduler must outlive it. Nothing here waits for real time.
 */
#pragma once

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "screens/voice/VoiceLoopPorts.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <coroutine>
#include <optional>

// A clock moved by hand: timers and task delays run only when the test
// advances it, in the order they fall due.
class ManualScheduler : public VoiceLoopScheduler
{
public:
    // Coroutines still suspended in a delay are resumed here, since nothing could wake them once
    // the scheduler is gone.
    ~ManualScheduler() override { releaseDelays(); }

    Id after(int ms, std::function<void()> fn) override
    {
        // Ids start at 1 and are shared with the task delays, so 0 never names a timer.
        m_entries.append(Entry{++m_next, now + ms, std::move(fn), {}});
        return m_next;
    }
    void cancel(Id id) override
    {
        // Only entries with a function are removed, so a delay cannot be cancelled here. An id
        // that is unknown or has already run removes nothing.
        m_entries.removeIf([id](const Entry &e) { return e.id == id && e.fn; });
    }
    void releaseDelays() override
    {
        QList<Entry> delays;
        for (const Entry &e : std::as_const(m_entries))
            if (!e.fn) delays.append(e);
        // The delays leave the list before any is resumed, because a resumed coroutine may add
        // entries. Timers stay pending and the clock does not move.
        m_entries.removeIf([](const Entry &e) { return !e.fn; });
        for (const Entry &e : delays)
            e.handle.resume();
    }
    // Runs everything that falls due within ms, each at its own time.
    void advance(qint64 ms)
    {
        // From 0 with timers due at 100 and 300, advance(250) runs the first at 100 and ends at
        // 250. If that timer calls after(50), the new one is due at 150 and runs in the same call.
        const qint64 target = now + ms;
        for (;;) {
            auto due = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
                // Entries due at the same time run in the order they were added.
                return a.due != b.due ? a.due < b.due : a.id < b.id;
            });
            if (due == m_entries.end() || due->due > target) break;
            // The entry is copied and erased before it runs, since its function may change the
            // list and invalidate the iterator.
            const Entry entry = *due;
            m_entries.erase(due);
            now = entry.due;
            if (entry.fn)
                entry.fn();
            else
                entry.handle.resume();
        }
        now = target;
    }
    // Counts timers and suspended delays together.
    int pending() const { return int(m_entries.size()); }

    qint64 now = 0;

protected:
    void addDelay(int ms, std::coroutine_handle<> handle) override
    {
        m_entries.append(Entry{++m_next, now + ms, {}, handle});
    }

private:
    // An entry is either a timer with fn or a delay with handle; an empty fn is what marks a
    // delay.
    struct Entry {
        Id id;
        qint64 due;
        std::function<void()> fn;
        std::coroutine_handle<> handle;
    };
    QList<Entry> m_entries;
    Id m_next = 0;
};

// A recogniser that answers as the test says and records what it was asked.
class ScriptedRecognizer : public VoiceRecognizer
{
    Q_OBJECT
public:
    explicit ScriptedRecognizer(const ManualScheduler &clock) : m_clock(clock) {}

    QCoro::Task<VoiceCapturePermissionResult> microphoneAccess() override
    {
        co_return VoiceCapturePermissionResult{.microphone = microphone, .microphoneMissing = microphoneMissing};
    }
    QCoro::Task<bool> systemRecognizerAvailable() override { co_return systemAvailable; }
    bool sandboxed() const override { return false; }
    std::optional<QString> usableWhisperModel(const QString &) override { return whisperModel; }
    bool isInitialized() const override { return initialized; }
    bool engineAvailable() const override { return initialized; }
    QString activeEngine() const override { return engine; }
    QCoro::Task<bool> initialize(QString, QString wanted) override
    {
        // The wanted engine is recorded even when initializeSucceeds makes the attempt fail.
        initializedWith.append(wanted);
        initialized = initializeSucceeds;
        engine = wanted;
        co_return initializeSucceeds;
    }
    QCoro::Task<bool> startListening(QString, ResultCallback onResult, int, QString) override
    {
        startTimes.append(m_clock.now);
        // Results are used up from the front and an empty list means success: {false} refuses the
        // first start and accepts the later ones. Refused starts are recorded in startTimes too,
        // and leave the earlier callback in place.
        const bool ok = startResults.isEmpty() ? true : startResults.takeFirst();
        if (ok) callback = std::move(onResult);
        co_return ok;
    }
    QCoro::Task<void> stopListening() override
    {
        // Stopping only counts: no final result or status follows unless the test sends one.
        ++stops;
        co_return;
    }
    QCoro::Task<void> cancelListening() override
    {
        ++cancels;
        co_return;
    }

    void hear(const QString &text, bool isFinal)
    {
        if (callback) callback(SttRecognitionResult{text, isFinal});
    }
    void sendStatus(const QString &s) { Q_EMIT status(s); }
    void sendError(const QString &e) { Q_EMIT error(e); }
    void sendLevel(double l) { Q_EMIT soundLevel(l); }

    bool microphone = true;
    bool microphoneMissing = false;
    bool systemAvailable = false;
    std::optional<QString> whisperModel = QStringLiteral("tiny");
    bool initializeSucceeds = true;
    bool initialized = false;
    QString engine;
    QStringList initializedWith;
    QList<bool> startResults;
    QList<qint64> startTimes;
    ResultCallback callback;
    int stops = 0;
    int cancels = 0;

private:
    const ManualScheduler &m_clock;
};

// The open chat as the test writes it: a send stores the user's turn and makes
// the chat busy; replies are added and finished by hand.
class ScriptedChat : public VoiceLoopChat
{
    Q_OBJECT
public:
    const QList<ChatMessage> &messages() const override { return list; }
    const ChatConversation *conversation() const override { return &chat; }
    bool isGroupChat() const override { return group; }
    bool isLoading() const override { return loading; }
    bool isSending() const override { return sending; }
    void send(const QString &text) override
    {
        sent.append(text);
        // A refused send still appears in sent, but adds no message and emits no signal.
        if (!acceptsSends) return;
        list.append(
            ChatMessage{.id = QStringLiteral("u%1").arg(list.size()), .content = text, .role = QStringLiteral("user")});
        sending = true;
        Q_EMIT changed();
    }
    void stopGeneration() override
    {
        ++stops;
        sending = false;
        loading = false;
        Q_EMIT changed();
    }
    void setVoiceConversationActive(bool active) override { voiceActive = active; }

    // Adds or replaces the assistant message with this id.
    void reply(const QString &id, const QString &content, const QString &participant = {})
    {
        for (ChatMessage &m : list)
            if (m.id == id) {
                // The content is replaced, not extended, so a growing reply must be passed in full
                // each time. The participant is used only for a new message.
                m.content = content;
                Q_EMIT changed();
                return;
            }
        ChatMessage m{.id = id, .content = content, .role = QStringLiteral("assistant")};
        if (!participant.isEmpty()) m.participantId = participant;
        list.append(m);
        Q_EMIT changed();
    }
    void finish()
    {
        sending = false;
        Q_EMIT changed();
    }

    QList<ChatMessage> list;
    ChatConversation chat{.id = QStringLiteral("c1")};
    bool group = false;
    bool loading = false;
    bool sending = false;
    bool acceptsSends = true;
    bool voiceActive = false;
    QStringList sent;
    int stops = 0;
};

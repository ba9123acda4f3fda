// The voice loop's reply poll: one tick in a 10- and a 2,300-message chat while
// a reply is written (target: the long chat at most 1.2x the short one, as a
// tick looks back only to the turn's first message). Ticks run on a clock
// moved by hand, so the figure is the tick itself.
#include "BenchMain.h"
#include "BenchWait.h"
#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/voice/VoiceInputPanelModel.h"
#include "screens/voice/VoiceLoopPorts.h"
#include "support/SettingsProviderTestPeer.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace
{

// A scheduler with a single slot: arming a timer replaces the one before, and no time passes until
// fire() is called.
class BenchClock : public VoiceLoopScheduler
{
public:
    // The delay is ignored. Ids count up from 1.
    Id after(int, std::function<void()> fn) override
    {
        m_pending = std::move(fn);
        return ++m_next;
    }
    // Drops whatever is armed, whichever id is given, as there is just one slot.
    void cancel(Id) override { m_pending = {}; }
    void releaseDelays() override {}
    // Runs the armed timer (the next poll tick).
    void fire()
    {
        // The slot is emptied before the call because the tick arms its successor through after();
        // clearing it afterwards would erase that one and end the polling. With nothing armed,
        // this does nothing.
        std::function<void()> fn = std::move(m_pending);
        m_pending = {};
        if (fn) fn();
    }

protected:
    // Resumes inside the call, so awaited delays take no time and releaseDelays() has nothing to
    // release.
    void addDelay(int, std::coroutine_handle<> handle) override { handle.resume(); }

private:
    std::function<void()> m_pending;
    Id m_next = 0;
};

// Plays a ready Whisper engine with the microphone allowed, so the panel can reach its listening
// state without audio or a model.
class BenchRecognizer : public VoiceRecognizer
{
public:
    QCoro::Task<VoiceCapturePermissionResult> microphoneAccess() override
    {
        VoiceCapturePermissionResult allowed;
        allowed.microphone = true;
        co_return allowed;
    }
    QCoro::Task<bool> systemRecognizerAvailable() override { co_return false; }
    bool sandboxed() const override { return false; }
    std::optional<QString> usableWhisperModel(const QString &) override { return QStringLiteral("tiny"); }
    bool isInitialized() const override { return true; }
    bool engineAvailable() const override { return true; }
    QString activeEngine() const override { return QStringLiteral("whisper"); }
    QCoro::Task<bool> initialize(QString, QString) override { co_return true; }
    QCoro::Task<bool> startListening(QString, ResultCallback onResult, int, QString) override
    {
        // Kept so the benchmark can hand in the spoken text itself.
        callback = std::move(onResult);
        co_return true;
    }
    QCoro::Task<void> stopListening() override { co_return; }
    QCoro::Task<void> cancelListening() override { co_return; }
    ResultCallback callback;
};

// A chat that stays busy: isSending() is always true, so the poll does not see the reply as
// finished and keeps arming ticks.
class BenchChat : public VoiceLoopChat
{
public:
    const QList<ChatMessage> &messages() const override { return list; }
    const ChatConversation *conversation() const override { return &chat; }
    bool isGroupChat() const override { return false; }
    bool isLoading() const override { return false; }
    bool isSending() const override { return true; }
    // Adds the user's turn and a partly written reply at once. The reply does not change
    // afterwards, so the ticks all see the same text, with Markdown in it.
    void send(const QString &text) override
    {
        list.append(ChatMessage{.id = QStringLiteral("turn"), .content = text, .role = QStringLiteral("user")});
        list.append(ChatMessage{.id = QStringLiteral("reply"),
                                .content = QStringLiteral("The reply is being written, **sentence** after sentence. "
                                                          "It has `code`, a [link](https://example.org) and more."),
                                .role = QStringLiteral("assistant")});
    }
    void stopGeneration() override {}
    void setVoiceConversationActive(bool) override {}
    QList<ChatMessage> list;
    ChatConversation chat{.id = QStringLiteral("c")};
};

void BM_ReplyPollTick(benchmark::State &state)
{
    auto services = SettingsProvider::defaultServices();
    // The stores and the download resume are replaced with empty ones, so the settings used here
    // are neither saved nor acted on.
    services.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
    services.store.writePreference = [](QString, QString) {};
    services.models.resumeInterruptedDownloads = []() -> QCoro::Task<void> { co_return; };
    SettingsProvider settings(services);
    SettingsProviderTestPeer::record(settings).voiceTtsProvider = QStringLiteral("native");

    BenchChat chat;
    for (int i = 0; i < state.range(0); ++i)
        chat.list.append(ChatMessage{.id = QString::number(i),
                                     .content = QStringLiteral("An older message of the chat, number %1.").arg(i),
                                     .role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user")});
    // The chat, clock and recognizer are declared before the panel, which is given pointers to
    // them, so they are destroyed after it.
    BenchClock clock;
    BenchRecognizer recognizer;
    VoiceInputPanelModel panel;
    panel.setChatForTesting(&chat);
    panel.setRecognizerForTesting(&recognizer);
    panel.setSchedulerForTesting(&clock);
    panel.setSettingsProvider(&settings);
    panel.setUp();
    // The system voice starts on its own thread: the panel is ready once it answered.
    if (!benchWaitUntil([&] { return panel.initialized(); }, 10000)) {
        state.SkipWithError("the panel never got ready");
        return;
    }
    panel.orbTapped();
    benchWaitUntil([&] { return panel.state() == VoiceInputPanelModel::State::Listening; }, 10000);
    // The transcript makes the panel send it through BenchChat::send and start polling. If
    // listening never began there is no callback, and the check below reports it.
    if (recognizer.callback) recognizer.callback(SttRecognitionResult{QStringLiteral("Tell me more"), true});
    // Without an armed poll, fire() would do nothing and the loop would time an empty call.
    if (!panel.isPolling()) {
        state.SkipWithError("the turn was not sent");
        return;
    }
    for (auto _ : state)
        clock.fire(); // one tick; the chat stays busy, so it arms the next
    // Two more than the argument, for the turn and its reply: 12 and 2,302.
    state.counters["messages"] = double(chat.list.size());
}
BENCHMARK(BM_ReplyPollTick)->Arg(10)->Arg(2300)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}

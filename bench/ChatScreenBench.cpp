// The chat screen's costs on a real window: opening a 10- and a 2,300-message
// chat and one of 200 rich replies to the first painted frame, scrolling the long
// chat from the newest to the oldest message (with the time from each step to
// its frame and the steps that got none), a plain and a rich reply streaming
// at 2,000 tokens per second, typing into the composer with a 2,000-message chat
// open (target: no frame over 16 ms), and the resident memory the long chat adds;
// and a 500-message chat of a persona with a picture, whose avatar shows in the
// header and beside every reply, beside the same chat without a persona
// (target: at most 1.1x). Figures are counters of each benchmark.
#include "BenchMain.h"
#include "BenchWait.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/SystemPrompt.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "support/SettingsProviderTestPeer.h"
#include "utils/JsonObject.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <ctime>
#include <functional>

namespace
{

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// What the app's event loop does on every turn and the benchmark's waits
// (processEvents outside any exec()) never do: delete the objects left for
// deletion. Left for the first exec(), those of every screen the benchmarks
// made before were destroyed there: the long chat's scroll, run after the
// chat-open benchmarks, spent one frame of 40 ms and more on them.
void deleteLeftovers()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop for `ms`, the leftovers deleted first.
void settleFor(int ms)
{
    deleteLeftovers();
    benchWaitUntil([] { return false; }, ms);
}

template <typename T> void runTask(QCoro::Task<T> &&task)
{
    QCoro::waitFor(std::move(task));
}

// About `chars` characters of a typical rich reply: headings, lists, a table,
// code and TeX math, inline and displayed.
QString richReply(int chars)
{
    static const QString unit =
        QStringLiteral("## Step %1\n\nThe cost grows with **n**, so `sort()` runs in $O(n \\log n)$ and the "
                       "sum is $x_{%1}^2$.\n\n- first, read [the notes](https://example.com/%1)\n- then compare\n\n"
                       "```python\ndef step%1(items):\n    return sorted(items)[:%1]\n```\n\n"
                       "$$\\sum_{i=0}^{%1} i = \\frac{%1(%1+1)}{2}$$\n\n| size | time |\n|---|---|\n| %1 | $t$ |\n\n");
    QString text;
    for (int i = 0; text.size() < chars; ++i)
        text += unit.arg(i);
    return text.left(chars);
}

// A chat database in a temporary folder with one conversation of `count`
// alternating user and assistant messages of a few sentences each (or, with
// `richReplyChars`, replies of that much Markdown, code and math).
struct BenchChat {
    QTemporaryDir dir;
    DatabaseService db;
    ChatProvider chat;
    std::unique_ptr<SettingsProvider> settings;

    // With `persona`, the chat belongs to a persona whose avatar is a 1024 x
    // 1024 photo picked into the documents folder.
    explicit BenchChat(int count, int richReplyChars = 0, bool persona = false)
    {
        AppPaths::setRootForTesting(dir.path());
        DatabaseService::closeForTesting();
        chat.setDatabaseService(&db);
        auto services = SettingsProvider::defaultServices();
        services.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
        services.store.writePreference = [](QString, QString) {};
        settings = std::make_unique<SettingsProvider>(services);
        SettingsProviderTestPeer::record(*settings).selectedModel = QStringLiteral("bench-model");
        SettingsProviderTestPeer::record(*settings).serverUrl = QStringLiteral("http://127.0.0.1:9");
        SettingsProviderTestPeer::record(*settings).fullWidthAssistantNudgeShown = true;
        ChatConversation conversation{.id = QStringLiteral("bench"), .title = QStringLiteral("Bench")};
        if (persona) {
            QDir().mkpath(AppPaths::documentsDir() + QStringLiteral("/images"));
            QImage photo(1024, 1024, QImage::Format_RGB32);
            QPainter painter(&photo);
            for (int y = 0; y < photo.height(); y += 16)
                for (int x = 0; x < photo.width(); x += 16)
                    painter.fillRect(x, y, 16, 16, QColor::fromHsv((x + y) % 360, 120 + (x % 100), 90 + (y % 160)));
            painter.end();
            photo.save(AppPaths::documentsDir() + QStringLiteral("/images/bench_persona.jpg"), "JPEG", 85);
            SystemPrompt prompt{.id = QStringLiteral("bench_persona"),
                                .name = QStringLiteral("Ada"),
                                .content = QStringLiteral("You are Ada."),
                                .avatarPath = QStringLiteral("images/bench_persona.jpg"),
                                .color = qint64(0xFF3F51B5)};
            SettingsProviderTestPeer::record(*settings).savedSystemPrompts = QList<SystemPrompt>{prompt};
            SettingsProviderTestPeer::record(*settings).selectedSystemPromptId = prompt.id;
            conversation.settings = JsonObject(nlohmann::ordered_json{{"systemPromptId", "bench_persona"}});
        }
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i) {
            const bool user = i % 2 == 0;
            ChatMessage m{.id = QStringLiteral("m%1").arg(i),
                          .content = !user && richReplyChars > 0 ? richReply(richReplyChars)
                                     : user ? QStringLiteral("Question %1: how does the scheduler pick the next task "
                                                             "when two have the same priority?")
                                                  .arg(i)
                                            : QStringLiteral("Answer %1. It keeps a queue per priority and takes the "
                                                             "oldest entry first, so equal tasks run in arrival order. "
                                                             "A task that waits too long is raised one level.")
                                                  .arg(i),
                          .role = user ? QStringLiteral("user") : QStringLiteral("assistant"),
                          .timestamp = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000 + i * 1000)};
            conversation.messageIds.append(m.id);
            messages.append(m);
        }
        runTask(db.insertConversation(conversation));
        for (const ChatMessage &m : messages)
            runTask(db.insertMessage(m, conversation.id));
        runTask(chat.loadConversations(true));
    }
    ~BenchChat()
    {
        settings.reset();
        DatabaseService::closeForTesting();
    }
};

struct OpenScreen {
    QQuickView view;
    QQuickItem *root = nullptr;
    QList<qint64> frames; // ns since the clock started, one per swapped frame
    // CPU time of the UI thread at each swapped frame: unlike the wall-clock gaps
    // it does not count time the thread waited for a core on a busy machine.
    QList<qint64> frameCpu;
    QElapsedTimer clock;

    OpenScreen(BenchChat &bench, const QString &conversationId)
    {
        view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] {
            frames.append(clock.nsecsElapsed());
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            frameCpu.append(qint64(now.tv_sec) * 1000000000 + now.tv_nsec);
        });
        clock.start();
        QQmlComponent component(view.engine());
        component.setData("import Parvel.App\nChatScreen {}\n", QUrl(QStringLiteral("file:///bench/Chat.qml")));
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&bench.chat)},
             {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(bench.settings.get())},
             {QStringLiteral("conversationId"), conversationId}});
        root = qobject_cast<QQuickItem *>(object);
        view.setContent(component.url(), &component, object);
        view.resize(900, 800);
        view.show();
    }
    QQuickItem *list() const { return root ? root->findChild<QQuickItem *>(QStringLiteral("messageList")) : nullptr; }
};

// The longest, 99th-percentile and median gap between swapped frames, and the
// most UI-thread CPU time spent between two frames.
void reportFrames(benchmark::State &state, const OpenScreen &screen)
{
    QList<qint64> gaps;
    for (qsizetype i = 1; i < screen.frames.size(); ++i)
        gaps.append(screen.frames[i] - screen.frames[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    const auto gapAt = [&](double q) {
        return gaps.isEmpty() ? 0.0 : gaps[qsizetype(q * double(gaps.size() - 1))] / 1e6;
    };
    state.counters["max_frame_gap_ms"] = gapAt(1.0);
    state.counters["p99_frame_gap_ms"] = gapAt(0.99);
    state.counters["median_frame_gap_ms"] = gapAt(0.5);
    qint64 worstCpu = 0;
    for (qsizetype i = 1; i < screen.frameCpu.size(); ++i)
        worstCpu = std::max(worstCpu, screen.frameCpu[i] - screen.frameCpu[i - 1]);
    state.counters["max_frame_cpu_ms"] = worstCpu / 1e6;
}

void BM_OpenChat(benchmark::State &state)
{
    const int count = int(state.range(0));
    BenchChat bench(count, int(state.range(1)));
    double worstMs = 0;
    for (auto _ : state) {
        deleteLeftovers();
        runTask(bench.chat.selectConversation(QStringLiteral("none")));
        OpenScreen screen(bench, QStringLiteral("bench"));
        // First frame that shows the opened chat's rows.
        qint64 shownAt = -1;
        benchWaitUntil(
            [&] {
                QQuickItem *list = screen.list();
                if (!list || list->property("count").toInt() != count || !list->isVisible()) return false;
                shownAt = screen.clock.nsecsElapsed();
                return true;
            },
            20000);
        const qsizetype before = screen.frames.size();
        benchWaitUntil([&] { return screen.frames.size() > before; }, 5000);
        const double ms = screen.frames.isEmpty() ? -1 : screen.frames.last() / 1e6;
        Q_UNUSED(shownAt);
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}
// {messages, characters of each rich reply (0: a few plain sentences)}
BENCHMARK(BM_OpenChat)
    ->Args({10, 0})
    ->Args({2300, 0})
    ->Args({400, 3000})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Opening a chat the way the app does it: the window and its QML engine are up
// already (the app makes them once at start), and a chat screen for the chat is
// made inside them, as a phone-width window pushes one per opened chat. Timed
// from making the screen to the first frame that shows the chat's rows.
// BM_OpenChat above also pays for a new window and a new engine every time.
struct WarmWindow {
    QQuickView view;
    QQmlComponent component{view.engine()};
    QList<qint64> frames;
    QElapsedTimer clock;

    WarmWindow()
    {
        view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { frames.append(clock.nsecsElapsed()); });
        QQmlComponent root(view.engine());
        root.setData("import QtQuick\nItem {}\n", QUrl(QStringLiteral("file:///bench/Root.qml")));
        view.setContent(root.url(), &root, root.create());
        component.setData("import Parvel.App\nChatScreen {}\n", QUrl(QStringLiteral("file:///bench/Chat.qml")));
        view.resize(900, 800);
        view.show();
        clock.start();
        settleFor(300);
    }

    // Makes a chat screen for `conversationId`, waits for its rows to show and
    // returns the time to that frame in ms; the screen is gone again afterwards.
    double open(BenchChat &bench, const QString &conversationId, int count)
    {
        frames.clear();
        const qint64 start = clock.nsecsElapsed();
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&bench.chat)},
             {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(bench.settings.get())},
             {QStringLiteral("conversationId"), conversationId}});
        auto *screen = qobject_cast<QQuickItem *>(object);
        if (!screen) return -1;
        screen->setParentItem(view.rootObject());
        screen->setSize(QSizeF(view.width(), view.height()));
        benchWaitUntil(
            [&] {
                auto *list = screen->findChild<QQuickItem *>(QStringLiteral("messageList"));
                return list && list->property("count").toInt() == count && list->isVisible();
            },
            20000);
        const qsizetype before = frames.size();
        benchWaitUntil([&] { return frames.size() > before; }, 5000);
        const double ms = frames.isEmpty() ? -1 : (frames.last() - start) / 1e6;
        delete screen;
        settleFor(200);
        return ms;
    }
};

void BM_OpenChatInWindow(benchmark::State &state)
{
    const int count = int(state.range(0));
    BenchChat bench(count, int(state.range(1)));
    WarmWindow window;
    runTask(bench.chat.selectConversation(QStringLiteral("none")));
    window.open(bench, QStringLiteral("bench"), count); // the first screen compiles the chat's QML types
    double worstMs = 0;
    for (auto _ : state) {
        runTask(bench.chat.selectConversation(QStringLiteral("none")));
        const double ms = window.open(bench, QStringLiteral("bench"), count);
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_OpenChatInWindow)
    ->Args({10, 0})
    ->Args({2300, 0})
    ->Args({400, 3000})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A 500-message chat opened to its first painted frame: {0} without a persona,
// {1} a persona chat with the avatar in the header and beside each reply.
void BM_OpenPersonaChat(benchmark::State &state)
{
    constexpr int kMessages = 500;
    BenchChat bench(kMessages, 0, state.range(0) != 0);
    double worstMs = 0;
    for (auto _ : state) {
        deleteLeftovers();
        runTask(bench.chat.selectConversation(QStringLiteral("none")));
        OpenScreen screen(bench, QStringLiteral("bench"));
        benchWaitUntil(
            [&] {
                QQuickItem *list = screen.list();
                return list && list->property("count").toInt() == kMessages && list->isVisible();
            },
            20000);
        const qsizetype before = screen.frames.size();
        benchWaitUntil([&] { return screen.frames.size() > before; }, 5000);
        const double ms = screen.frames.isEmpty() ? -1 : screen.frames.last() / 1e6;
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
        if (state.range(0) != 0) {
            const QObject *model = screen.root->property("model").value<QObject *>();
            const QVariantMap look = model ? model->property("look").toMap() : QVariantMap();
            if (!look.contains(QStringLiteral("persona"))) state.SkipWithError("the chat shows no persona");
        }
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_OpenPersonaChat)->Arg(0)->Arg(1)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// Each paced step against the frames that followed it: the longest and the
// 99th-percentile time from a step to the first frame that shows it, and the
// steps that got no frame of their own (the next step came first), which on a
// 60 Hz screen are dropped frames. The wall gap between frames of a paced
// scroll cannot fall below the pace itself: two frames of consecutive steps
// lie 16 ms apart plus the difference of their work, though both fit a frame.
void reportSteps(benchmark::State &state, const QList<qint64> &stepsAt, const QList<qint64> &frames)
{
    QList<qint64> latencies;
    int withoutFrame = 0;
    qsizetype f = 0;
    for (qsizetype i = 0; i < stepsAt.size(); ++i) {
        while (f < frames.size() && frames[f] < stepsAt[i])
            ++f;
        if (f == frames.size()) {
            withoutFrame += int(stepsAt.size() - i);
            break;
        }
        latencies.append(frames[f] - stepsAt[i]);
        if (i + 1 < stepsAt.size() && frames[f] > stepsAt[i + 1]) ++withoutFrame;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.isEmpty() ? 0.0 : latencies[qsizetype(q * double(latencies.size() - 1))] / 1e6;
    };
    state.counters["max_step_to_frame_ms"] = at(1.0);
    state.counters["p99_step_to_frame_ms"] = at(0.99);
    state.counters["steps_without_frame"] = withoutFrame;
}

void BM_ScrollLongChat(benchmark::State &state)
{
    BenchChat bench(2300);
    OpenScreen screen(bench, QStringLiteral("bench"));
    benchWaitUntil([&] { return screen.list() && screen.list()->property("count").toInt() == 2300; }, 20000);
    settleFor(300);
    for (auto _ : state) {
        QQuickItem *list = screen.list();
        list->setProperty("contentY", list->property("startY"));
        settleFor(100);
        screen.frames.clear();
        screen.frameCpu.clear();
        // From the newest message towards the oldest, 60 px a step, a step
        // every 16 ms as a 60 Hz display's scroll comes: paced by a clock, not
        // after each step's own work, so a gap over the frame's time is work
        // that did not fit in it. Each step is the user's own move (the list's
        // scrollBy, which its arrow and page keys call): a position written
        // from outside counts as the app's own, and the list, still following
        // the newest message, took itself back there.
        QQuickItem *area = list->parentItem();
        const auto top = [list] {
            return list->property("originY").toDouble() - list->property("topMargin").toDouble();
        };
        QEventLoop loop;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        pace.setInterval(16);
        int step = 0;
        QList<qint64> stepsAt;
        QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
            if (step++ >= 1200 || list->property("contentY").toDouble() <= top() + 0.5) {
                loop.quit();
                return;
            }
            stepsAt.append(screen.clock.nsecsElapsed());
            QMetaObject::invokeMethod(area, "scrollBy", Q_ARG(QVariant, QVariant(-60.0)));
        });
        pace.start();
        loop.exec();
        settleFor(50);
        reportFrames(state, screen);
        reportSteps(state, stepsAt, screen.frames);
        state.counters["frames"] = double(screen.frames.size());
    }
}
BENCHMARK(BM_ScrollLongChat)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamingReply(benchmark::State &state)
{
    BenchChat bench(10);
    OpenScreen screen(bench, QStringLiteral("bench"));
    benchWaitUntil([&] { return screen.list() && screen.list()->property("count").toInt() == 10; }, 20000);
    QAbstractItemModel *rows = qobject_cast<QAbstractItemModel *>(
        screen.root->property("model").value<QObject *>()->property("rows").value<QObject *>());
    for (auto _ : state) {
        int contentChanges = 0;
        auto conn = QObject::connect(rows, &QAbstractItemModel::dataChanged, rows, [&] { ++contentChanges; });
        QList<ChatMessage> messages = bench.chat.currentMessages();
        messages.append(
            ChatMessage{.id = QStringLiteral("temp_bench"), .content = QString(), .role = QStringLiteral("assistant")});
        bench.chat.openChat().setSendingMessage(true);
        screen.frames.clear();
        screen.frameCpu.clear();
        // 2,000 tokens per second: two tokens every millisecond. Plain tokens for
        // two seconds, or a 60,000-character rich reply at four characters a token.
        const bool rich = state.range(0) != 0;
        const QString target = rich ? richReply(60000) : QString();
        const int totalTokens = rich ? int(target.size() / 4) : 4000;
        QElapsedTimer streamed;
        streamed.start();
        int tokens = 0;
        while (tokens < totalTokens) {
            const int due = std::min(totalTokens, int(streamed.elapsed() * 2));
            if (due > tokens) {
                if (rich) {
                    tokens = due;
                    messages.last().content = target.left(qsizetype(tokens) * 4);
                } else {
                    for (; tokens < due; ++tokens)
                        messages.last().content += QStringLiteral(" tok%1").arg(tokens % 97);
                }
                bench.chat.openChat().setMessages(messages);
                bench.chat.notifyListeners();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        settleFor(100);
        reportFrames(state, screen);
        state.counters["content_changes_per_frame"] =
            screen.frames.isEmpty() ? 0 : double(contentChanges) / double(screen.frames.size());
        QObject::disconnect(conn);
        bench.chat.openChat().setSendingMessage(false);
        messages.removeLast();
        bench.chat.openChat().setMessages(messages);
        bench.chat.notifyListeners();
    }
}
BENCHMARK(BM_StreamingReply)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Typing into the composer while a 2,000-message chat is open: one key every
// 30 ms, each followed by the frame it causes. Reports the frame gaps, the
// UI-thread CPU per frame and the time from a key press to the frame after it.
void BM_TypingWithLongChat(benchmark::State &state)
{
    constexpr int kMessages = 2000;
    BenchChat bench(kMessages);
    OpenScreen screen(bench, QStringLiteral("bench"));
    benchWaitUntil([&] { return screen.list() && screen.list()->property("count").toInt() == kMessages; }, 20000);
    QQuickItem *field = screen.root->findChild<QQuickItem *>(QStringLiteral("composerField"));
    if (!field) {
        state.SkipWithError("no composer field");
        return;
    }
    screen.view.requestActivate();
    field->forceActiveFocus();
    settleFor(300);
    const QString typed = QStringLiteral("How does the scheduler handle two tasks of the same priority? ");
    for (auto _ : state) {
        field->setProperty("text", QString());
        settleFor(50);
        screen.frames.clear();
        screen.frameCpu.clear();
        qint64 worstKeyToFrame = 0;
        for (int i = 0; i < 200; ++i) {
            const QChar c = typed.at(i % typed.size());
            const qsizetype before = screen.frames.size();
            const qint64 pressedAt = screen.clock.nsecsElapsed();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&screen.view, &press);
            QCoreApplication::sendEvent(&screen.view, &release);
            benchWaitUntil([&] { return screen.frames.size() > before; }, 1000);
            if (screen.frames.size() > before)
                worstKeyToFrame = std::max(worstKeyToFrame, screen.frames.last() - pressedAt);
            settleFor(30);
        }
        reportFrames(state, screen);
        state.counters["max_key_to_frame_ms"] = worstKeyToFrame / 1e6;
        state.counters["typed_chars"] = double(field->property("text").toString().size());
    }
}
BENCHMARK(BM_TypingWithLongChat)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LongChatMemory(benchmark::State &state)
{
    BenchChat bench(2300);
    for (auto _ : state) {
        const double before = residentMb();
        {
            OpenScreen empty(bench, QString());
            settleFor(500);
        }
        const double emptyMb = residentMb();
        OpenScreen screen(bench, QStringLiteral("bench"));
        benchWaitUntil([&] { return screen.list() && screen.list()->property("count").toInt() == 2300; }, 20000);
        settleFor(500);
        state.counters["rss_empty_mb"] = emptyMb;
        state.counters["rss_long_chat_mb"] = residentMb();
        state.counters["added_mb"] = residentMb() - std::max(before, emptyMb);
    }
}
BENCHMARK(BM_LongChatMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}

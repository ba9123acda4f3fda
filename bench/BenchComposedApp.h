#pragma once

// The app as `parvel` composes it (AppBootstrap on the window's engine, then
// `Main`), offscreen, on a temporary HOME, connected to an OpenAI-compatible
// server on 127.0.0.1 that streams every reply at a fixed rate. The server
// runs on a thread of its own, so the UI thread's figures are the app's alone.
#include "desktop/AppBootstrap.h"
#include "desktop/AppInitializer.h"
#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/chat/ChatScreenModel.h"
#include "screens/home/HomeScreenModel.h"
#include "screens/welcome/ProviderConnectModel.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "support/FakeHttpServer.h"

#include "BenchWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>

#include <unistd.h>

namespace BenchComposed
{

// Every QObject alive in the process, counted through Qt's object hooks (the
// ones debugging tools use): a leaked QML object, binding helper or timer
// shows up here whoever owns it.
struct ObjectCount {
    static std::atomic<qint64> &live()
    {
        static std::atomic<qint64> count{0};
        return count;
    }
    static void added(QObject *) { ++live(); }
    static void removed(QObject *) { --live(); }
    static void install();
};

} // namespace BenchComposed

// Qt's hook table (qhooks_p.h): slot 3 is called for each new QObject, slot 4
// for each destroyed one.
extern "C" Q_DECL_IMPORT quintptr qtHookData[];

inline void BenchComposed::ObjectCount::install()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    qtHookData[3] = reinterpret_cast<quintptr>(&ObjectCount::added);
    qtHookData[4] = reinterpret_cast<quintptr>(&ObjectCount::removed);
}

namespace BenchComposed
{

// "VmRSS" of this process in MB.
inline double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// CPU time (ms) of this process's UI thread and its scene-graph render
// threads, read from /proc (clock ticks).
inline double uiAndRenderCpuMs()
{
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const QString mainTid = QString::number(getpid());
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QString name;
        if (comm.open(QIODevice::ReadOnly)) name = QString::fromUtf8(comm.readAll()).trimmed();
        if (tid != mainTid && !name.startsWith(QLatin1String("QSGRenderThread"))) continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // Fields after the command name, which sits in parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12) total += (fields[11].toDouble() + fields[12].toDouble()) * tick;
    }
    return total;
}

// The whole process's CPU time in ms (every thread, the server's included).
inline double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// An SSE chunk of the chat-completions protocol.
inline QByteArray sseDelta(const QString &content)
{
    const nlohmann::ordered_json chunk{{"choices", {{{"index", 0}, {"delta", {{"content", content.toStdString()}}}}}}};
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n";
}

// A reply of `tokens` pieces, one every `gapMs`: prose in paragraphs with
// some emphasis, a list and now and then a short code block, as models write.
inline FakeHttpServer::Response streamedReply(int tokens, int gapMs)
{
    static const char *const kWords[] = {" the",     " queue", " keeps",       " each", " task", " in",     " order,",
                                         " and",     " a",     " **waiting**", " one",  " is",   " raised", " by",
                                         " `level`", "."};
    FakeHttpServer::Response response;
    response.header("Content-Type", "text/event-stream");
    for (int i = 0; i < tokens; ++i) {
        QString piece = QString::fromLatin1(kWords[i % 16]);
        if (i % 120 == 119)
            piece = QStringLiteral("\n\n```cpp\nint step(int n) { return n + 1; }\n```\n\n");
        else if (i % 60 == 59)
            piece = QStringLiteral("\n\n- ");
        else if (i % 40 == 39)
            piece += QStringLiteral("\n\n");
        response.pieces.append({sseDelta(piece), gapMs});
    }
    const nlohmann::ordered_json usage{
        {"choices", {{{"index", 0}, {"delta", nlohmann::ordered_json::object()}, {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 20}, {"completion_tokens", tokens}, {"total_tokens", 20 + tokens}}}};
    response.pieces.append({"data: " + QByteArray::fromStdString(usage.dump()) + "\n\n", gapMs});
    response.pieces.append({"data: [DONE]\n\n", gapMs});
    return response;
}

// A long reply as models write one when asked to explain something, about
// `tokens` pieces of four characters or so, one every `gapMs`: headings,
// numbered steps with nested points, a table, code blocks, inline code and
// math, a quote and links, in the order and density of a real answer.
inline FakeHttpServer::Response richStreamedReply(int tokens, int gapMs)
{
    static const QString section = QStringLiteral(
        "## %1. Scheduling the queue\n\n"
        "The scheduler keeps **every waiting task** in order of its `level`, and a task that waited longer than "
        "its quantum is raised by one. With $n$ tasks a pick costs $O(\\log n)$, as the heap shows.\n\n"
        "1. Read the queue's head and compare its level with the running task's.\n"
        "2. When the head is higher, preempt:\n"
        "   - save the running task's registers,\n"
        "   - put it back with its *remaining* quantum,\n"
        "   - switch to the head.\n"
        "3. Otherwise let the running task go on until its quantum ends.\n\n"
        "| Level | Quantum | Raised after |\n|---|---|---|\n| 0 | 10 ms | 40 ms |\n| 1 | 20 ms | 80 ms |\n"
        "| 2 | 40 ms | never |\n\n"
        "```cpp\nTask *pick(Queue &queue, Task *running)\n{\n    Task *head = queue.top();\n"
        "    if (head && head->level > running->level) {\n        queue.pop();\n        queue.push(running);\n"
        "        return head;\n    }\n    return running;\n}\n```\n\n"
        "> A task raised too often starves the others: cap the raises, as [the notes](https://example.com/%1) "
        "suggest.\n\n"
        "In short, the cost of a switch is $t_s = t_{save} + t_{load}$, about 2 µs here, and it pays off when "
        "the head waited longer than that.\n\n");
    QString text;
    for (int i = 1; text.size() < qsizetype(tokens) * 4; ++i)
        text += section.arg(i);
    FakeHttpServer::Response response;
    response.header("Content-Type", "text/event-stream");
    // Pieces end after a space or a line break, or after eight characters, as
    // a tokenizer's pieces mostly do.
    int sent = 0;
    for (qsizetype at = 0; at < text.size() && sent < tokens; ++sent) {
        qsizetype end = at + 1;
        while (end < text.size() && end - at < 8 && text[end - 1] != u' ' && text[end - 1] != u'\n')
            ++end;
        response.pieces.append({sseDelta(text.mid(at, end - at)), gapMs});
        at = end;
    }
    const nlohmann::ordered_json usage{
        {"choices", {{{"index", 0}, {"delta", nlohmann::ordered_json::object()}, {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 20}, {"completion_tokens", sent}, {"total_tokens", 20 + sent}}}};
    response.pieces.append({"data: " + QByteArray::fromStdString(usage.dump()) + "\n\n", gapMs});
    response.pieces.append({"data: [DONE]\n\n", gapMs});
    return response;
}

// The first item under `item` (itself included) for which `match` holds.
inline QQuickItem *findItem(QQuickItem *item, const std::function<bool(QQuickItem *)> &match)
{
    if (!item) return nullptr;
    if (match(item)) return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, match)) return found;
    return nullptr;
}

inline int countItems(QQuickItem *item)
{
    if (!item) return 0;
    int n = 1;
    for (QQuickItem *child : item->childItems())
        n += countItems(child);
    return n;
}

class App
{
public:
    // A server that streams `tokens` pieces `gapMs` apart for every reply, and
    // `conversations` stored before the start (each with its messages).
    App(int tokens, int gapMs, const QList<std::pair<ChatConversation, QList<ChatMessage>>> &conversations)
        : App(streamedReply(tokens, gapMs), conversations)
    {
    }
    // A server that answers every reply with `reply`.
    App(const FakeHttpServer::Response &reply,
        const QList<std::pair<ChatConversation, QList<ChatMessage>>> &conversations)
    {
        ObjectCount::install();
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(m_home.filePath(QStringLiteral("app")));

        m_serverThread.start();
        m_serverContext.moveToThread(&m_serverThread);
        QMetaObject::invokeMethod(
            &m_serverContext,
            [this, reply] {
                m_server = new FakeHttpServer;
                m_server->listen();
                const QByteArray models = R"({"object":"list","data":[{"id":"bench-model","object":"model"}]})";
                m_server->route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::json(models));
                m_server->route("GET", QStringLiteral("/models"), FakeHttpServer::Response::json(models));
                m_server->route("POST", QStringLiteral("/v1/chat/completions"), reply);
                m_port = m_server->port();
            },
            Qt::BlockingQueuedConnection);

        // A user past the welcome wizard whose JAN AI server is the one above.
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
        const nlohmann::ordered_json settings{
            {"hasCompletedOnboarding", true},
            {"fullWidthAssistantNudgeShown", true},
            {"serverUrl", url.toStdString()},
        };
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(settings.dump()));
        Preferences::instance().setBool(QStringLiteral("first_chat_name_asked"), true);
        {
            DatabaseService db;
            for (const auto &[conversation, messages] : conversations)
                QCoro::waitFor(db.insertConversationWithMessages(conversation, messages));
        }

        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        QObject::connect(m_view.get(), &QQuickWindow::frameSwapped, m_view.get(), [this] { ++m_frames; });
        m_root = std::make_unique<AppBootstrap>(*m_view->engine());
        m_root->start();
        QQmlComponent component(m_view->engine());
        component.setData("import Parvel.App\nMain {}\n", QUrl(QStringLiteral("file:///parvel-bench/App.qml")));
        QObject *object = component.create();
        if (!object) {
            m_error = component.errorString();
            return;
        }
        m_view->setContent(component.url(), &component, object);
        m_view->resize(1280, 820);
        m_view->show();
        AppInitializer *initializer = m_root->initializer();
        if (!benchWaitUntil([&] { return initializer && initializer->settingsLoaded() && !initializer->showSplash(); },
                            60000) ||
            !benchWaitUntil([&] { return homeModel() != nullptr; }, 30000)) {
            m_error = QStringLiteral("the app did not reach its home screen");
            return;
        }
        // Connected as a user connects a JAN AI server, with its model chosen.
        ProviderConnectModel sheet;
        sheet.setSettingsProvider(m_root->settingsProvider());
        sheet.beginFor(QStringLiteral("jan"));
        sheet.setAddress(QStringLiteral("http://127.0.0.1"));
        sheet.setPort(QString::number(m_port));
        if (!QCoro::waitFor(sheet.runConnect())) {
            m_error = QStringLiteral("connecting the server failed: ") + sheet.statusText();
            return;
        }
        SettingsProvider *settingsProvider = m_root->settingsProvider();
        AppSettings chosen = settingsProvider->settings();
        chosen.selectedModel = QStringLiteral("bench-model");
        QCoro::waitFor(settingsProvider->updateSettings(chosen));
        if (chat()) benchWaitUntil([&] { return !chat()->conversations().isEmpty(); }, 10000);
        settleFor(500);
    }

    // Runs the event loop for `ms`.
    static void settleFor(int ms)
    {
        benchWaitUntil([] { return false; }, ms);
    }

    ~App()
    {
        if (m_root && chat()) benchWaitUntil([&] { return !chat()->isSendingMessage(); }, 20000);
        if (m_view) {
            delete m_view->rootObject();
            m_view->releaseResources();
        }
        m_view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_root) m_root->shutDown();
        m_root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMetaObject::invokeMethod(
            &m_serverContext, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_serverThread.quit();
        m_serverThread.wait();
        DatabaseService::closeForTesting();
    }

    const QString &error() const { return m_error; }
    QQuickView &view() { return *m_view; }
    qint64 frames() const { return m_frames; }
    ChatProvider *chat() const { return m_root ? m_root->chatProvider() : nullptr; }

    HomeScreenModel *homeModel() const
    {
        QQuickItem *home = findItem(rootItem(), [](QQuickItem *item) {
            return item->isVisible() && qobject_cast<HomeScreenModel *>(item->property("viewModel").value<QObject *>());
        });
        return home ? qobject_cast<HomeScreenModel *>(home->property("viewModel").value<QObject *>()) : nullptr;
    }
    QQuickItem *chatScreen() const
    {
        return findItem(rootItem(), [](QQuickItem *item) {
            return item->objectName() == QLatin1String("chatScreen") && item->isVisible() && item->width() > 0;
        });
    }
    ChatScreenModel *screenModel() const
    {
        QQuickItem *screen = chatScreen();
        return screen ? qobject_cast<ChatScreenModel *>(screen->property("model").value<QObject *>()) : nullptr;
    }
    QQuickItem *messageList() const
    {
        QQuickItem *screen = chatScreen();
        return screen ? screen->findChild<QQuickItem *>(QStringLiteral("messageList")) : nullptr;
    }
    int windowItems() const { return countItems(m_view ? m_view->contentItem() : nullptr); }

    // Opens a stored chat as a click on its row does and returns the ms from
    // the click to the first frame that shows its `rows` messages (any, when
    // `rows` is negative); -1 when it never showed.
    double openChat(const QString &id, int rows)
    {
        HomeScreenModel *home = homeModel();
        if (!home) return -1;
        QElapsedTimer clock;
        clock.start();
        home->openChat(id);
        const bool shown = benchWaitUntil(
            [&] {
                QQuickItem *list = messageList();
                return screenModel() && chat()->currentConversationId() == id && list && list->isVisible() &&
                       (rows < 0 ? list->property("count").toInt() > 0 : list->property("count").toInt() == rows);
            },
            20000);
        if (!shown) return -1;
        const qint64 before = m_frames;
        benchWaitUntil([&] { return m_frames > before; }, 5000);
        return double(clock.nsecsElapsed()) / 1e6;
    }

    // Sends `text` in the open chat as the send button does and waits for the
    // whole reply; false when it did not finish in time.
    bool sendAndWait(const QString &text, int timeoutMs)
    {
        ChatScreenModel *model = screenModel();
        if (!model) return false;
        const qsizetype before = chat()->currentMessages().size();
        model->send(text);
        benchWaitUntil([&] { return chat()->isSendingMessage(); }, 5000);
        const bool answered =
            benchWaitUntil(
                [&] { return !chat()->isSendingMessage() && chat()->currentMessages().size() >= before + 2; },
                timeoutMs) &&
            !chat()->error().has_value();
        // The server runs in this process and records every request it got:
        // kept, those bodies (each with the chat's history so far) grew the
        // process by megabytes over a long run and counted as the app's memory.
        QMetaObject::invokeMethod(
            &m_serverContext, [this] { m_server->clearRequests(); }, Qt::BlockingQueuedConnection);
        return answered;
    }

private:
    QQuickItem *rootItem() const { return m_view ? m_view->rootObject() : nullptr; }

    QTemporaryDir m_home;
    QThread m_serverThread;
    QObject m_serverContext;
    FakeHttpServer *m_server = nullptr;
    quint16 m_port = 0;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<AppBootstrap> m_root;
    qint64 m_frames = 0;
    QString m_error;
};

} // namespace BenchComposed

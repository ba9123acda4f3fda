// Group chats against OpenAI-style servers on 127.0.0.1 that stream each
// reply at a set pace from their own thread.
//
// BM_GroupFrames_RatioOfMedians: the real chat screen while one ordinary reply,
// or four participants at once, stream at 2,000 tokens per second each, in
// interleaved rounds. Goal: the group's longest frame gap at most 50 ms and at
// most 1.5x that of the ordinary reply (medians of the rounds).
// BM_GroupChunkCost: UI-thread CPU time per streamed chunk of four parallel
// participants, served as fast as the reader takes them; flat from 1,000 to
// 20,000 chunks each (ratio at most 1.2).
// BM_SendToRequest_RatioOfMedians: from the send to the first request reaching
// the server, for an ordinary chat and a group chat in interleaved sends; goal:
// the group's median at most 1.2x the ordinary one.
#include "BenchMedian.h"
#include "BenchReplayServer.h"
#include "BenchWait.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/settings/SettingsProvider.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "support/SettingsProviderTestPeer.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

using BenchClock = std::chrono::steady_clock;

// One OpenAI-style event per token, then the end; `ends` holds where each event ends.
QByteArray pacedBody(int tokens, std::vector<qsizetype> &ends)
{
    QByteArray body;
    body.reserve(qsizetype(tokens) * 70);
    ends.clear();
    for (int i = 0; i < tokens; ++i) {
        body +=
            "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"w" + QByteArray::number(i % 997) + " \"}}]}\n\n";
        ends.push_back(body.size());
    }
    body += "data: [DONE]\n\n";
    ends.push_back(body.size());
    return body;
}

// Answers every chat request with a reply of N tokens written at a set rate
// (0: all at once); title and other one-shot requests get a short reply.
class PacedServer : public QObject
{
public:
    void configure(int tokens, int tokensPerSecond)
    {
        m_body = pacedBody(tokens, m_ends);
        m_rate = tokensPerSecond;
    }
    void resetArrivals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrivals.clear();
    }
    std::vector<BenchClock::time_point> arrivals() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }
    void startListening()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }
    quint16 port() const { return m_port; }

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = buffer->left(end).toLower();
            const qsizetype cl = head.indexOf("content-length:");
            const qsizetype length =
                cl < 0 ? 0 : head.mid(cl + 15, head.indexOf("\r\n", cl) - cl - 15).trimmed().toLongLong();
            if (buffer->size() < end + 4 + length) return;
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            // Only streamed chat requests get the long reply, and only they are timed.
            const bool chat = buffer->contains("\"stream\":true") || buffer->contains("\"stream\": true");
            if (chat) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_arrivals.push_back(BenchClock::now());
            }
            const QByteArray body =
                chat ? m_body
                     : QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"Bench\"}}]}\n\ndata: [DONE]\n\n");
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n");
            if (!chat || m_rate <= 0) {
                socket->write(body);
                socket->disconnectFromHost();
                return;
            }
            auto *timer = new QTimer(socket);
            auto started = std::make_shared<QElapsedTimer>();
            started->start();
            auto sent = std::make_shared<size_t>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, started, sent] {
                const size_t due = std::min(m_ends.size(), size_t(double(started->nsecsElapsed()) * 1e-9 * m_rate) + 1);
                if (due <= *sent) return;
                const qsizetype from = *sent == 0 ? 0 : m_ends[*sent - 1];
                socket->write(m_body.mid(from, m_ends[due - 1] - from));
                *sent = due;
                if (due == m_ends.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->setTimerType(Qt::PreciseTimer);
            timer->start(1);
        });
    }

    QTcpServer *m_server = nullptr;
    QByteArray m_body;
    std::vector<qsizetype> m_ends;
    int m_rate = 0;
    std::atomic<quint16> m_port{0};
    mutable std::mutex m_mutex;
    std::vector<BenchClock::time_point> m_arrivals;
};

struct PacedThread {
    QThread thread;
    PacedServer *server = new PacedServer;
    PacedThread()
    {
        server->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            server, [this] { server->startListening(); }, Qt::BlockingQueuedConnection);
    }
    ~PacedThread()
    {
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    void configure(int tokens, int rate)
    {
        QMetaObject::invokeMethod(
            server, [this, tokens, rate] { server->configure(tokens, rate); }, Qt::BlockingQueuedConnection);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->port()); }
};

PacedThread *g_server = nullptr;
std::map<int, double> g_maxGapMs;
std::map<int, double> g_cpuPerChunkUs;
std::map<int, double> g_sendToRequestMs;

// A chat engine on a fresh database whose cloud provider is the paced server.
struct GroupBenchChat {
    QTemporaryDir dir;
    DatabaseService db;
    ChatProvider chat;
    std::unique_ptr<SettingsProvider> settings;
    AppSettings raw;

    GroupBenchChat()
    {
        AppPaths::setRootForTesting(dir.path());
        DatabaseService::closeForTesting();
        chat.setDatabaseService(&db);
        auto services = SettingsProvider::defaultServices();
        services.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
        services.store.writePreference = [](QString, QString) {};
        settings = std::make_unique<SettingsProvider>(services);
        CloudApiProvider server;
        server.id = QStringLiteral("bench");
        server.name = QStringLiteral("Bench");
        server.type = CloudApiType::openaiCompatible;
        server.baseUrl = g_server->baseUrl();
        server.selectedModel = QStringLiteral("bench-model");
        server.isEnabled = true;
        chat.setCloudProvidersSource([server] { return ChatProvider::CloudProviders{{server}, server}; });
        raw.activeProviderKind = QStringLiteral("cloud");
        raw.serverUrl = g_server->baseUrl();
        raw.selectedModel = server.selectedModel;
        raw.fullWidthAssistantNudgeShown = true;
        SettingsProviderTestPeer::record(*settings) = raw;
    }
    ~GroupBenchChat()
    {
        QCoro::waitFor(chat.createNewConversation());
        benchWaitUntil([this] { return chat.backgroundJobs().idle(); }, 30000);
        settings.reset();
        DatabaseService::closeForTesting();
    }

    // A group chat of `count` participants on the paced server, answering at once.
    void startGroup(int count)
    {
        GroupChatEngine::NewGroupChat group;
        const QList<quint32> colors = {0xFF2196F3, 0xFFE91E63, 0xFF4CAF50, 0xFFFF9800};
        for (int i = 0; i < count; ++i) {
            GroupChatParticipant p;
            p.id = QStringLiteral("p%1").arg(i);
            p.displayName = QStringLiteral("Speaker %1").arg(i + 1);
            p.modelId = QStringLiteral("bench-model-%1").arg(i);
            p.providerKind = QStringLiteral("cloud");
            p.cloudProviderId = QStringLiteral("bench");
            p.color = colors.at(i % colors.size());
            p.order = i;
            group.participants.append(p);
        }
        group.parallelStreaming = true;
        QCoro::waitFor(chat.groupChat().createGroupChat(group));
    }
    void send(const QString &text) { QCoro::waitFor(chat.sendMessage(text, raw, nullptr, nullptr)); }
};

// One reply streamed on the real chat screen: an ordinary chat's (group
// false) or four participants' at once (group true). Returns the longest gap
// between two frames from the send to its end, in milliseconds, or -1 when
// the reply failed.
double longestFrameGapMs(bool group)
{
    GroupBenchChat bench;
    if (group)
        bench.startGroup(4);
    else
        QCoro::waitFor(bench.chat.createNewConversation());
    QQuickView view;
    QList<qint64> frames;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { frames.append(clock.nsecsElapsed()); });
    view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    component.setData("import Parvel.App\nChatScreen {}\n", QUrl(QStringLiteral("file:///bench/GroupChat.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&bench.chat)},
         {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(bench.settings.get())},
         {QStringLiteral("conversationId"), bench.chat.currentConversationId()}}));
    view.setContent(component.url(), &component, object.get());
    view.resize(900, 800);
    view.show();
    benchWaitUntil([] { return false; }, 500);
    frames.clear();
    bench.send(QStringLiteral("Tell me everything."));
    if (bench.chat.error()) return -1;
    qint64 worst = 0;
    for (qsizetype i = 1; i < frames.size(); ++i)
        worst = std::max(worst, frames[i] - frames[i - 1]);
    return double(worst) / 1e6;
}

// Interleaved rounds of one ordinary reply and four participants at once
// (which goes first alternates), each on a fresh chat and screen; the figure
// is the median of each kind's longest frame gap, and their ratio.
void BM_GroupFrames_RatioOfMedians(benchmark::State &state)
{
    g_server->configure(4000, 2000); // two seconds each
    constexpr int kRounds = 5;
    std::vector<double> ordinary, group;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                const bool asGroup = (round + k) % 2 == 1;
                const double gap = longestFrameGapMs(asGroup);
                if (gap < 0) {
                    state.SkipWithError("the reply failed");
                    return;
                }
                (asGroup ? group : ordinary).push_back(gap);
            }
        }
        state.SetIterationTime(benchMedian(group) / 1e3);
    }
    g_maxGapMs[0] = benchMedian(ordinary);
    g_maxGapMs[1] = benchMedian(group);
    state.counters["ordinary_median_gap_ms"] = g_maxGapMs[0];
    state.counters["group_median_gap_ms"] = g_maxGapMs[1];
    state.counters["ordinary_worst_gap_ms"] = *std::max_element(ordinary.begin(), ordinary.end());
    state.counters["group_worst_gap_ms"] = *std::max_element(group.begin(), group.end());
    state.counters["ratio"] = g_maxGapMs[0] > 0 ? g_maxGapMs[1] / g_maxGapMs[0] : 0.0;
}
BENCHMARK(BM_GroupFrames_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GroupChunkCost(benchmark::State &state)
{
    const int chunks = int(state.range(0));
    g_server->configure(chunks, 0);
    GroupBenchChat bench;
    bench.startGroup(4);
    double cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        bench.send(QStringLiteral("Go"));
        cpu += threadCpuSeconds() - start;
        if (bench.chat.error()) {
            state.SkipWithError("the replies failed");
            return;
        }
        ++runs;
    }
    g_cpuPerChunkUs[chunks] = cpu / runs / (4.0 * chunks) * 1e6;
    state.counters["cpu_us_per_chunk"] = g_cpuPerChunkUs[chunks];
}
BENCHMARK(BM_GroupChunkCost)->Arg(1000)->Arg(20000)->Iterations(2)->Unit(benchmark::kMillisecond);

// One send on a fresh chat (ordinary or a group of two answering at once):
// the time from the send to the first chat request at the server, in
// milliseconds, or -1 when none arrived.
double sendToRequestMs(GroupBenchChat &bench, bool group)
{
    if (group)
        bench.startGroup(2);
    else
        QCoro::waitFor(bench.chat.createNewConversation());
    QMetaObject::invokeMethod(
        g_server->server, [] { g_server->server->resetArrivals(); }, Qt::BlockingQueuedConnection);
    const BenchClock::time_point sentAt = BenchClock::now();
    bench.send(QStringLiteral("Hello there"));
    const std::vector<BenchClock::time_point> arrivals = g_server->server->arrivals();
    if (arrivals.empty()) return -1;
    return std::chrono::duration<double, std::milli>(arrivals.front() - sentAt).count();
}

// Interleaved sends of an ordinary chat and a group chat on one engine (which
// goes first alternates), after one unmeasured send of each; medians and their ratio.
void BM_SendToRequest_RatioOfMedians(benchmark::State &state)
{
    g_server->configure(20, 0);
    GroupBenchChat bench;
    // Each send takes 1-3 ms, and a median of 21 moved by more than 0.15 of
    // the ratio between runs of one build; 61 keep it to what the code does.
    constexpr int kRounds = 61;
    std::vector<double> ordinary, group;
    for (auto _ : state) {
        if (sendToRequestMs(bench, false) < 0 || sendToRequestMs(bench, true) < 0) {
            state.SkipWithError("no request arrived");
            return;
        }
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                const bool asGroup = (round + k) % 2 == 1;
                const double ms = sendToRequestMs(bench, asGroup);
                if (ms < 0) {
                    state.SkipWithError("no request arrived");
                    return;
                }
                (asGroup ? group : ordinary).push_back(ms);
            }
        }
        state.SetIterationTime(benchMedian(group) / 1e3);
    }
    g_sendToRequestMs[0] = benchMedian(ordinary);
    g_sendToRequestMs[1] = benchMedian(group);
    state.counters["ordinary_median_ms"] = g_sendToRequestMs[0];
    state.counters["group_median_ms"] = g_sendToRequestMs[1];
    state.counters["ratio"] = g_sendToRequestMs[1] / g_sendToRequestMs[0];
}
BENCHMARK(BM_SendToRequest_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "*.info=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PacedThread server;
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_maxGapMs.count(0) && g_maxGapMs.count(1))
        std::printf("Longest frame gap (medians): %.1f ms for one reply, %.1f ms for four participants, ratio %.2f\n",
                    g_maxGapMs[0], g_maxGapMs[1], g_maxGapMs[0] > 0 ? g_maxGapMs[1] / g_maxGapMs[0] : 0.0);
    if (g_cpuPerChunkUs.count(1000) && g_cpuPerChunkUs.count(20000))
        std::printf("CPU per chunk: %.2f us at 1,000 chunks, %.2f us at 20,000 chunks, ratio %.2f\n",
                    g_cpuPerChunkUs[1000], g_cpuPerChunkUs[20000], g_cpuPerChunkUs[20000] / g_cpuPerChunkUs[1000]);
    if (g_sendToRequestMs.count(0) && g_sendToRequestMs.count(1))
        std::printf("Send to first request (medians): %.2f ms ordinary, %.2f ms group, ratio %.2f\n",
                    g_sendToRequestMs[0], g_sendToRequestMs[1], g_sendToRequestMs[1] / g_sendToRequestMs[0]);
    g_server = nullptr;
    return 0;
}

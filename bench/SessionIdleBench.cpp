// A long session in the main window as ./run starts it, then rest: the
// launcher on the xcb platform of an X display of desktop size (scripts/bench.sh
// gives it an Xvfb of 1600 x 1000), against the LM Studio-style server of
// bench/peers/, driven through the window with clicks and keys as a person
// drives it: every entry of the settings, every screen of the rail, four chats
// (a long reply stopped and regenerated, a long reply left streaming while
// another chat is open, a reply that thinks first, and one of 86 messages with
// a long reply in every fourth, left open), the chat's options (its settings,
// its look, export) opened and closed, and the window resized between 900 and
// 1600 px. After each phase, the frames of a span of 3 s once it is over (a
// phase that leaves something drawing shows there); at the end, from 2 s after
// the last input, the frames the render thread drew and those the GUI thread
// prepared and the process's CPU over 10 s of rest (targets: no frame, no
// CPU), and the machine's load. A long chat used to keep the window drawing at
// the display's rate long after its last reply: the list's invisible default
// highlight glided after its current row, which every new message pushed up.
//
// Needs an X display (scripts/bench.sh starts one), xdotool and python3. The
// app is found at ../bin/parvel beside this program, or where PARVEL_HOST_EXE
// points.
#include "BenchWindowApp.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

using namespace BenchWindow;

constexpr int kRestMs = 10000;
// Fast, so that the long replies of a long chat come in a few seconds each.
constexpr int kChunksPerSecond = 200;

class Session
{
public:
    Session(WindowApp &app, RichReplyServer &server) : m_app(app), m_server(server) {}

    // Clicks what is shown; false when it is not.
    bool click(const QString &what, int timeoutMs = 20000)
    {
        const bool done = m_app.clickShown(what, timeoutMs);
        runFor(900);
        return done;
    }
    bool send(const QString &text)
    {
        if (!m_app.clickShown(QStringLiteral("item: composerField"))) return false;
        const bool typed = m_app.type(text) && m_app.key(QStringLiteral("Return"));
        runFor(300);
        return typed;
    }
    void waitForReplies(int done, int timeoutMs = 90000, int thenMs = 1500)
    {
        runFor(timeoutMs, [&] { return m_server.repliesDone() >= done; });
        runFor(thenMs);
    }
    // Frames drawn in 3 s once a phase is over: a phase that leaves something drawing shows here.
    qint64 framesAfter()
    {
        runFor(3000);
        return measure(m_app, 3000).rendered;
    }

    // Each entry of the settings' navigation, and each group header (which
    // opens or closes its entries), top to bottom, twice over.
    bool settings()
    {
        if (!click(QStringLiteral("item: railSettings"))) return false;
        const std::optional<QRect> nav = m_app.waitFor(QStringLiteral("item: settingsNav"), 20000);
        if (!nav) return false;
        for (int round = 0; round < 2; ++round) {
            QStringList seen;
            for (;;) {
                QString next;
                QRect box;
                for (const auto &[line, at] : m_app.shownAll(QStringLiteral("text: "), *nav)) {
                    // A group and its entry may share a title; entries are indented.
                    const QString text = line.section(QStringLiteral(" ["), 0, 0);
                    const QString key = text + QLatin1Char('@') + QString::number(at.x());
                    // The chevrons are icons (a glyph name as text).
                    if (seen.contains(key) || text.startsWith(QLatin1String("text: chevron")) ||
                        text.startsWith(QLatin1String("text: expand_")))
                        continue;
                    next = key;
                    box = at;
                    break;
                }
                if (next.isEmpty()) break;
                seen.append(next);
                m_app.click(box);
                runFor(1200);
            }
        }
        return true;
    }
    bool screens()
    {
        for (const char *rail :
             {"railPersonas", "railArena", "railNerds", "railAccount", "railSupport", "railSettings", "railChats"}) {
            if (!click(QStringLiteral("item: ") + QLatin1String(rail))) return false;
            runFor(1500);
        }
        return true;
    }
    bool newChat()
    {
        const bool done = click(QStringLiteral("item: homeNewChatButton"));
        runFor(600);
        return done;
    }
    // The conversation rows, top to bottom (each row's menu button marks it).
    bool openChatRow(int index)
    {
        const auto rows = m_app.shownAll(QStringLiteral("item: rowMenuButton"));
        if (index >= rows.size()) return false;
        const QRect menu = rows.at(index).second;
        m_app.click(QRect(menu.x() - 160, menu.y(), 20, menu.height()));
        runFor(1500);
        return true;
    }
    bool chats()
    {
        // A long reply, stopped, then regenerated to its end.
        int done = m_server.repliesDone();
        if (!newChat() || !send(QStringLiteral("long"))) return false;
        runFor(2000);
        if (!click(QStringLiteral("item: composerSendButton"))) return false;
        runFor(2000);
        const auto regenerate = m_app.shownAll(QStringLiteral("text: refresh ["));
        if (regenerate.isEmpty()) return false;
        m_app.click(regenerate.last().second);
        waitForReplies(done + 1);
        // A long reply left streaming while another chat is open.
        done = m_server.repliesDone();
        if (!newChat() || !send(QStringLiteral("long"))) return false;
        runFor(1000);
        if (!openChatRow(1) || !openChatRow(0)) return false;
        waitForReplies(done + 1);
        // A reply that thinks first.
        done = m_server.repliesDone();
        if (!newChat() || !send(QStringLiteral("think"))) return false;
        waitForReplies(done + 1);
        // 86 messages, every fourth reply a long one; the chat stays open.
        if (!newChat()) return false;
        for (int i = 1; i <= 43; ++i) {
            done = m_server.repliesDone();
            if (!send(i % 4 == 0 ? QStringLiteral("long %1").arg(i) : QStringLiteral("short %1").arg(i))) return false;
            waitForReplies(done + 1, 60000, 300);
        }
        return true;
    }
    bool dialogs()
    {
        for (const char *entry : {"Chat Settings", "Appearance", "Export & Share"}) {
            if (!click(QStringLiteral("item: chatOptionsButton"))) return false;
            const auto options = m_app.shownAll(QStringLiteral("text: ") + QLatin1String(entry) + QStringLiteral(" ["));
            if (options.isEmpty()) return false;
            m_app.click(options.last().second);
            runFor(2000);
            m_app.key(QStringLiteral("Escape"));
            runFor(1500);
        }
        return true;
    }
    bool resizes()
    {
        for (const int width : {900, 1600, 1100, 1600, 900, 1400, 1280}) {
            if (!m_app.resize(width, 860)) return false;
            runFor(1500);
        }
        return true;
    }

private:
    WindowApp &m_app;
    RichReplyServer &m_server;
};

void BM_RestAfterALongSession(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        RichReplyServer server;
        QString error;
        if (!server.start(kChunksPerSecond, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        WindowApp app(server.baseUrl());
        if (!app.start(&error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        if (!app.waitFor(QStringLiteral("item: composerField"), 120000)) {
            state.SkipWithError("no composer shown");
            return;
        }
        runFor(2000);
        Session session(app, server);
        const struct {
            const char *name;
            bool (Session::*run)();
        } phases[] = {{"settings", &Session::settings},
                      {"screens", &Session::screens},
                      {"chats", &Session::chats},
                      {"dialogs", &Session::dialogs},
                      {"resizes", &Session::resizes}};
        for (const auto &phase : phases) {
            if (!(session.*phase.run)()) {
                state.SkipWithError((std::string("the session could not ") + phase.name).c_str());
                return;
            }
            state.counters[std::string("frames_after_") + phase.name] = double(session.framesAfter());
        }
        // Rest from 2 s after the last input: what a person sees once the
        // window's own transitions are over.
        runFor(2000);
        const Span rest = measure(app, kRestMs);
        if (!app.running()) {
            state.SkipWithError("the app ended early");
            return;
        }
        state.counters["rest_rendered"] = double(rest.rendered);
        state.counters["rest_prepared"] = double(rest.prepared);
        state.counters["rest_cpu_pct"] = rest.percent(rest.cpu.totalMs());
        state.counters["rest_gui_cpu_pct"] = rest.percent(rest.cpu.guiMs);
        state.counters["replies"] = server.repliesDone();
        state.counters["load_avg"] = rest.load;
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_RestAfterALongSession)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

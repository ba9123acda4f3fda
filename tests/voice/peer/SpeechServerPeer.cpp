// The desktop speech server in a process of its own, as the App runs it, for
// the voice tests' two-process run against 127.0.0.1.
//
// usage: parvel_speech_server_peer SUPPORT_FOLDER PORT
// Prints "ready " and the server's run token once listening, or "failed " and
// the reason, on standard output.

#include "services/speech/DesktopKokoroServer.h"
#include "services/speech/KokoroTtsService.h"
#include "services/storage/AppPaths.h"
#include "support/FakeClipPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace
{

QCoro::Task<void> startPeer(DesktopKokoroServer *server, quint16 port)
{
    const bool ok = co_await server->start(port);
    if (ok) {
        std::printf("ready %s\n", server->accessToken().toLatin1().constData());
    } else {
        std::printf("failed %s\n", server->lastError().value_or(QString()).toUtf8().constData());
    }
    std::fflush(stdout);
    if (!ok) QCoreApplication::exit(2);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: parvel_speech_server_peer SUPPORT_FOLDER PORT\n");
        return 2;
    }
    AppPaths::setRootForTesting(QString::fromLocal8Bit(argv[1]));
    const quint16 port = quint16(QByteArray(argv[2]).toUInt());
    KokoroTtsService engine(new FakeClipPlayer, QDir::tempPath());
    DesktopKokoroServer server(&engine);
    QTimer::singleShot(0, &app, [&server, port] { startPeer(&server, port); });
    return app.exec();
}

// The desktop speech server in a process of its own, as the App runs it, for
// the voice tests' two-process run against 127.0.0.1.
//
// usage: parvel_speech_server_peer SUPPORT_FOLDER PORT
// Prints "ready " and the server's run token once listening, or "failed " and
// the reason, on standard output.

#include "services/speech/AudioClipPlayer.h"
#include "services/speech/DesktopKokoroServer.h"
#include "services/speech/KokoroTtsService.h"
#include "services/storage/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace
{
// The server only writes files; nothing is played here.
class SilentClipPlayer : public AudioClipPlayer
{
public:
    bool load(const QString &, QString *) override { return true; }
    void play() override {}
    void pause() override {}
    void seek(qint64) override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 0; }
};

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
    KokoroTtsService engine(new SilentClipPlayer, QDir::tempPath());
    DesktopKokoroServer server(&engine);
    QTimer::singleShot(0, &app, [&server, port] { startPeer(&server, port); });
    return app.exec();
}

#pragma once

// The readers of the home host benchmark's 64 MiB image, each in a process of
// its own, and the CPU time the cases count.

#include "utils/CertificateFingerprint.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <sys/resource.h>

#include <iostream>
#include <string>

namespace BenchImageReaders
{

// The Qt reader of the image's cases, in a process of its own (the benchmark
// run with --reader): for each line "<url> <pin>" on its input it fetches the URL
// with a new client, as the in-process cases do, and answers "<bytes> <ns>".
// In the host's process a reader's decryption and buffers count as the
// host's, and its reads share the event loop the host serves on; a phone
// does neither.
inline int runReader()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList parts = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString pin = parts.value(1);
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(parts.value(0))};
        request.setRawHeader("x-parvel-token", "bench");
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, pin](const QList<QSslError> &errors) {
            if (certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), pin))
                reply->ignoreSslErrors(errors);
        });
        qint64 bytes = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { bytes += reply->readAll().size(); });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        bytes += reply->readAll().size();
        const qint64 ns = clock.nsecsElapsed();
        delete reply;
        std::cout << bytes << ' ' << ns << std::endl;
    }
    return 0;
}

// CPU time (user and system) of this process or of the calling thread, in ms.
inline double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One fetch of the image by curl, writing to /dev/null, in a process of its
// own: its own timing from the request sent to the last byte (the connection
// and the TLS handshake apart, as in the kept-alive cases; BM_TlsHandshake
// has the handshake). Through the host curl pins the certificate's public key.
// -1 when curl failed or the image did not arrive whole.
inline double curlFetchMs(const QString &url, const QString &pinnedKeyFile, qint64 expectedBytes)
{
    QStringList args{
        QStringLiteral("-s"), QStringLiteral("--http1.1"),
        QStringLiteral("-o"), QStringLiteral("/dev/null"),
        QStringLiteral("-H"), QStringLiteral("x-parvel-token: bench"),
        QStringLiteral("-w"), QStringLiteral("%{http_code} %{size_download} %{time_pretransfer} %{time_total}")};
    // -k only waives the chain check a self-signed certificate cannot pass;
    // the pin still has to match or curl fails.
    if (!pinnedKeyFile.isEmpty()) args << QStringLiteral("-k") << QStringLiteral("--pinnedpubkey") << pinnedKeyFile;
    args << url;
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForStarted()) return -1;
    // Waits in the event loop the host serves on, without spinning it.
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (curl.state() != QProcess::NotRunning) loop.exec();
    const QList<QByteArray> answer = curl.readAllStandardOutput().trimmed().split(' ');
    if (curl.exitCode() != 0 || answer.size() != 4 || answer[0] != "200" || answer[1].toLongLong() != expectedBytes)
        return -1;
    return (answer[3].toDouble() - answer[2].toDouble()) * 1e3;
}

} // namespace BenchImageReaders

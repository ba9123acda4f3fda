/*
 * Points process-wide singletons at state owned by one test and detaches them afterwards. SetUp()
 * and TearDown() frame the test, restart() swaps in fresh preferences and resets the services in
 * the middle of one, and the static helpers make predictable file contents and HTTP answers. The
 * services get a raw pointer to the preferences, while the fixture keeps the ownership.
 */
#pragma once

#include "services/downloads/ModelDownloadService.h"
#include "services/ondevice/models/HuggingFaceHubService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

// A temporary app folder, its own preferences and a fake model hub on 127.0.0.1
// for the download engine, the model store and the hub client.
class OnDeviceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        ModelDownloadService::instance().resetForTesting(preferences.get());
        LocalModelDownloadService::instance().resetForTesting(preferences.get());
        // Listening comes first, so that the hub client can be given the address of a running
        // server.
        ASSERT_TRUE(server.listen());
        previousOrigin = HuggingFaceHubService::hubOrigin();
        HuggingFaceHubService::setHubOrigin(server.baseUrl());
    }

    void TearDown() override
    {
        // The singletons outlive the fixture, so they must let go of the preferences before the
        // members are destroyed.
        ModelDownloadService::instance().resetForTesting(nullptr);
        LocalModelDownloadService::instance().resetForTesting(nullptr);
        HuggingFaceHubService::setHubOrigin(previousOrigin);
        AppPaths::setRootForTesting(QString());
    }

    // A new engine and store over the same files and preferences: a restart.
    void restart()
    {
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        ModelDownloadService::instance().resetForTesting(preferences.get());
        LocalModelDownloadService::instance().resetForTesting(preferences.get());
    }

    // The content repeats every 23 bytes: seed 'a' runs from a to w and starts again. Blobs with
    // different seeds differ from the first byte, which exposes mixed files.
    static QByteArray blob(int size, char seed = 'a')
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(seed + i % 23);
        return bytes;
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        // Creates missing parent folders, since QFile does not.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // A missing file reads like an empty one, so tests that care about existence ask
        // QFileInfo.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

    // Serves `body` as a static file with an ETag: Range requests get 206 with
    // the rest, unless If-Range names another ETag (then the whole file, 200).
    static FakeHttpServer::Handler fileWithRanges(QByteArray body, QByteArray etag)
    {
        // Captures copies, because the handler runs after this function has returned.
        return [body, etag](const FakeHttpServer::Request &request) {
            const QByteArray range = request.header("range");
            const QByteArray ifRange = request.header("if-range");
            // Matches only the open-ended form, such as "bytes=20000-". Other ranges get the whole
            // file.
            static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-$"));
            const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(range));
            if (m.hasMatch() && (ifRange.isEmpty() || ifRange == etag)) {
                const qsizetype from = m.captured(1).toLongLong();
                auto response = FakeHttpServer::Response::text(body.mid(from), 206);
                // The last position is inclusive: 50000 bytes from offset 20000 give "bytes
                // 20000-49999/50000".
                response.header("Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                     QByteArray::number(body.size() - 1) + "/" +
                                                     QByteArray::number(body.size()));
                response.header("ETag", etag);
                return response;
            }
            auto response = FakeHttpServer::Response::text(body, 200);
            response.header("ETag", etag);
            return response;
        };
    }

    // Declared first and so destroyed last, after the preferences whose file lies in this folder.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    FakeHttpServer server;
    QUrl previousOrigin;
};

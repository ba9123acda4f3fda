#pragma once

#include "support/FakeHttpServer.h"

#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A temporary app folder with its own preferences for the download engine, and
// a release server on 127.0.0.1 that a test starts with serveReleases().
class SpeechHomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        ModelDownloadService::instance().resetForTesting(preferences.get());
    }
    void TearDown() override
    {
        ModelDownloadService::instance().resetForTesting(nullptr);
        SpeechDownloads::setReleaseBaseForTesting(QString());
        AppPaths::setRootForTesting(QString());
    }
    // Speech downloads come from `server`.
    void serveReleases()
    {
        ASSERT_TRUE(server.listen());
        SpeechDownloads::setReleaseBaseForTesting(server.baseUrl().toString());
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    FakeHttpServer server;
};

#pragma once

#include "models/ChatMessage.h"
#include "providers/ChatProvider.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "support/ChatProviderTestAccess.h"
#include "utils/Timestamp.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

// A provider on a fresh database in a temporary folder, with a clock the test moves.
class ChatProviderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        DatabaseService::closeForTesting();
        provider.setDatabaseService(&db);
        provider.setClock([this] { return Timestamp::fromMillisecondsSinceEpoch(clockMs); });
    }
    void TearDown() override
    {
        // A title a reply started finishes first, so no request outlives the test.
        EXPECT_TRUE(QTest::qWaitFor([this] { return provider.exclusiveJobsIdle(); }, 30000));
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(QString());
    }

    static ChatMessage message(const QString &id, const QString &role, const QString &content, qint64 atMs)
    {
        return ChatMessage{
            .id = id, .content = content, .role = role, .timestamp = Timestamp::fromMillisecondsSinceEpoch(atMs)};
    }

    QTemporaryDir dir;
    DatabaseService db;
    ChatProvider provider;
    qint64 clockMs = 1'700'000'000'000;
};

/*
 * Gives the export tests a common ground: a fixture that isolates each test, and builders for the
 * data they share. SetUp points the process at a temporary root and a fixed zone, and TearDown
 * undoes both, so a fixture that overrides either must call this one too. The sample chat is built
 * from local times and therefore has to be made after SetUp. Golden files are compared as text and
 * can be rewritten through an environment variable.
 */
#pragma once

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// Exports are checked in one time zone, with a home of their own and the
// shared database closed before and after.
class ExportTest : public ::testing::Test
{
protected:
    // The database is closed before the root moves, so that no connection to the earlier location
    // stays open and the next use opens under the new one.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const char *zone = std::getenv("TZ");
        // Copied at once, because changing the environment may invalidate the pointer getenv
        // returned.
        if (zone) m_oldZone = QByteArray(zone);
        m_hadZone = zone != nullptr;
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library take up the changed TZ for its local time conversions.
        tzset();
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(m_dir.path());
    }
    // Closes the database while its folder still exists: the temporary directory goes only when
    // the fixture object is destroyed, after this method.
    void TearDown() override
    {
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting({});
        if (m_hadZone)
            qputenv("TZ", m_oldZone);
        else
            qunsetenv("TZ");
        tzset();
    }
    QString root() const { return m_dir.path(); }

public:
    // A local wall-clock time.
    static Timestamp localTime(int y, int mo, int d, int h, int mi, int s, int ms = 0)
    {
        // Depends on the zone chosen in SetUp. 5 March 2024, 14:07:09 is 13:07:09 UTC because
        // Berlin is one hour ahead in winter; 1 June 2024, 09:30:15 is 07:30:15 UTC with summer
        // time.
        return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime));
    }

    // Compares with tests/fixtures/export/<name>; PARVEL_UPDATE_GOLDEN=1 rewrites the file.
    static void expectGolden(const QString &name, const QString &actual)
    {
        const QString path = TestPaths::fixturesDir() + u"/export/" + name;
        if (qEnvironmentVariableIsSet("PARVEL_UPDATE_GOLDEN")) {
            // Lives only in this block, so it is flushed and closed before the file is read again
            // below. A rewriting run thus compares the text with what it has just written.
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(actual.toUtf8());
        }
        EXPECT_EQ(actual.toStdString(), QString::fromUtf8(TestUtil::fixture(u"export/" + name)).toStdString());
    }

    // The small chat every golden file is made from: a group chat with a
    // participant (and a broken participant entry), a user message with an
    // attachment, a reply with reasoning, tags and usage, a tool trace and a
    // plain reply.
    static ChatConversation fixtureConversation()
    {
        // The first name carries spaces around it that an export has to cope with. The second
        // entry has a number as its id and the third is no object at all, so neither can be read
        // as a proper participant. ordered_json keeps the keys in the order written here, which
        // keeps serialized output stable.
        nlohmann::ordered_json settings = {
            {"isGroupChat", true},
            {"participants",
             nlohmann::ordered_json::array({{{"id", "p1"}, {"modelId", "qwen"}, {"displayName", " Navigator "}},
                                            {{"id", 5}, {"displayName", "Broken"}},
                                            "not a map"})}};
        // The double space, the tab and the quotes are there on purpose: file names and headings
        // treat them differently, and tests compare both results.
        return ChatConversation{.id = QStringLiteral("conv-1"),
                                .title = QStringLiteral("Trip  planning\t\"notes\""),
                                .createdAt = localTime(2024, 3, 5, 14, 7, 9, 123),
                                .updatedAt = localTime(2024, 3, 5, 15, 0, 0),
                                .settings = JsonObject(settings)};
    }
    static QList<ChatMessage> fixtureMessages()
    {
        // The path leads nowhere, so an export can name the attachment but has no content to read.
        FileAttachment list{.id = QStringLiteral("f1"),
                            .fileName = QStringLiteral("packing.md"),
                            .filePath = QStringLiteral("/nowhere/packing.md"),
                            .type = FileAttachmentType::text,
                            .fileSize = 12,
                            .createdAt = localTime(2024, 3, 5, 14, 7, 0)};
        // The messages are in time order. The content of m2 packs a think block, an expression
        // marker, a speaker prefix and a memory marker into one string, so an exporter has to take
        // them apart; its participantId matches the first participant, and its token counts add
        // up, 12 + 34 = 46.
        return {
            ChatMessage{.id = QStringLiteral("m1"),
                        .content = QStringLiteral("  What should I pack?\nTwo days.  "),
                        .role = QStringLiteral("user"),
                        .timestamp = localTime(2024, 3, 5, 14, 7, 10),
                        .fileAttachments = QList<FileAttachment>{list}},
            ChatMessage{.id = QStringLiteral("m2"),
                        .content = QStringLiteral("<think>Check the weather.\n\nThen the bag.</think>[EXPRESSION: joy]"
                                                  "[navigator]: Pack **light** layers.\n- rain jacket"
                                                  "[MEMORY_SAVE: likes hiking]"),
                        .role = QStringLiteral("assistant"),
                        .timestamp = localTime(2024, 3, 5, 14, 7, 20, 500),
                        .model = QStringLiteral("Qwen/Qwen2.5 7B"),
                        .usage = TokenUsage{.prompt_tokens = 12, .completion_tokens = 34, .total_tokens = 46},
                        .participantId = QStringLiteral("p1")},
            ChatMessage{.id = QStringLiteral("m3"),
                        .content = QStringLiteral("Tool call: web_search({\"q\":\"weather\"})"),
                        .role = QStringLiteral("tool"),
                        .timestamp = localTime(2024, 3, 5, 14, 7, 21)},
            ChatMessage{.id = QStringLiteral("m4"),
                        .content = QStringLiteral("Enjoy the trip!"),
                        .role = QStringLiteral("assistant"),
                        .timestamp = localTime(2024, 3, 5, 14, 7, 30),
                        .model = QStringLiteral("llama-3")},
        };
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldZone;
    // Keeps a TZ that was unset apart from one that was set but empty; the two mean different
    // zones, so TearDown must restore the right one.
    bool m_hadZone = false;
};

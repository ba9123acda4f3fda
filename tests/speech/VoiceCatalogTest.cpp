// The shared voice catalogue as other users' documents read: defaults for
// what is missing, dates that must be dates, sizes of any number form, and the
// newest entry first.
#include "services/speech/VoiceCatalog.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace
{

using json = nlohmann::ordered_json;

// A null reads like a missing key. The size is cut, not rounded, so 1536.9 gives 1536, and 1e300
// gives 0 because it lies far outside the range of qint64. Text that is no date leaves createdAt
// empty and doesn't reject the entry.
TEST(VoiceCatalogEntries, MissingOrNullKeysReadAsTheirDefaults)
{
    struct Case {
        const char *name;
        json data;
        const char *shownName;
        const char *engine;
        const char *language;
        qint64 size;
        bool dated;
    };
    const QList<Case> cases{
        {"empty document", json::object(), "Voice", "vits", "en", 0, false},
        {"nulls",
         {{"name", nullptr}, {"engine", nullptr}, {"language", nullptr}, {"createdAt", nullptr}},
         "Voice",
         "vits",
         "en",
         0,
         false},
        {"all set",
         {{"name", "Amy"},
          {"engine", "kokoro"},
          {"language", "de"},
          {"sizeBytes", 2048},
          {"createdAt", "2026-03-07T09:05:00.000Z"}},
         "Amy",
         "kokoro",
         "de",
         2048,
         true},
        {"fraction and no date",
         {{"sizeBytes", 1536.9}, {"createdAt", "last Tuesday"}},
         "Voice",
         "vits",
         "en",
         1536,
         false},
        {"a size no integer holds", {{"sizeBytes", 1e300}}, "Voice", "vits", "en", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VoiceCatalogEntry e = VoiceCatalogEntry::fromJson(QStringLiteral("id"), c.data);
        EXPECT_EQ(e.name, QString::fromLatin1(c.shownName));
        EXPECT_EQ(e.engine, QString::fromLatin1(c.engine));
        EXPECT_EQ(e.language, QString::fromLatin1(c.language));
        EXPECT_EQ(e.sizeBytes, c.size);
        EXPECT_EQ(e.createdAt.has_value(), c.dated);
        // No case sets this key, so what is checked is that an entry counts as published by
        // default.
        EXPECT_TRUE(e.published);
    }
}

TEST(VoiceCatalogEntries, NewestFirstByTheTimeNotTheText)
{
    const auto entry = [](const char *id, const char *created) {
        json data{{"name", id}};
        // The key is left out altogether for a null pointer, which makes the undated entry differ
        // from the broken one, whose date is present but can't be read.
        if (created) data["createdAt"] = created;
        return VoiceCatalogEntry::fromJson(QString::fromLatin1(id), data);
    };
    // Times are compared as instants: April's, two hours ahead of UTC, is 23:00 UTC on 31 March,
    // still after 7 March. Entries without a usable date go last and keep the order they came in,
    // so "undated" stays before "broken".
    const QList<VoiceCatalogEntry> sorted = VoiceCatalogService::newestFirst({
        entry("undated", nullptr),
        entry("broken", "not a date"),
        entry("march", "2026-03-07T09:05:00.000Z"),
        // Later than March though its text sorts lower.
        entry("april", "2026-04-01T01:00:00+02:00"),
        entry("january", "2026-01-15T12:00:00Z"),
    });
    QStringList ids;
    for (const VoiceCatalogEntry &e : sorted)
        ids << e.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("april"), QStringLiteral("march"), QStringLiteral("january"),
                                QStringLiteral("undated"), QStringLiteral("broken")}));
}

} // namespace

// The memory block of a request, built from a real store: which memories a
// persona sees, the caps, the order of sections and the exact wording.
#include "MemoryStoreFixture.h"

using json = nlohmann::ordered_json;
using TestUtil::await;

namespace
{

// The tests seed rows with chosen times, build the block and compare either its whole text, when
// wording matters, or just its bullet lines, when only selection and order matter.
class MemoryContextTest : public MemoryStoreFixture
{
protected:
    // Rows with their update times (larger is newer), through the backup import.
    void seed(const json &rows)
    {
        // The import has to report as many items as there are rows, so a rejected row fails here
        // and not later as a missing bullet. A failed assert leaves only seed(); the calling test
        // goes on.
        ASSERT_EQ(await(store->importItems(rows)), int(rows.size()));
        ASSERT_TRUE(store->isLoaded());
    }
    // Both times get the same value, so a row has one age whichever of the two is read. persona is
    // a json value so that global rows can pass nullptr and the others an id.
    static json row(const std::string &content, const std::string &category, const std::string &scope,
                    const json &persona, qint64 updated)
    {
        return json{{"content", content},    {"category", category},  {"scope", scope},
                    {"persona_id", persona}, {"created_at", updated}, {"updated_at", updated}};
    }
    QString block(std::optional<QStringList> categories, bool personaMemoryOn, bool keepsOwn,
                  std::optional<QString> persona, std::optional<QString> name = std::nullopt) const
    {
        return store->buildMemoryContext(categories, personaMemoryOn, keepsOwn, persona, name);
    }
    // Headings and prose lines are dropped. The bullet sign is one UTF-16 unit, so mid(2) removes
    // exactly the sign and its space.
    static QStringList bullets(const QString &text)
    {
        QStringList out;
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("• "))) out.append(line.mid(2));
        return out;
    }
};

const QString kHeader =
    QStringLiteral("\n--- User Memory ---\nThe following facts about the user were previously saved. Use them to "
                   "personalize your responses. If the user corrects or updates any of these facts, acknowledge the "
                   "change — the system will update memory automatically.\n");

TEST_F(MemoryContextTest, SectionsInTheirFixedOrderThenUnknownCategoriesAndTheExactWording)
{
    // The times fall from 10 to 6 in an order unlike the expected one, so the sections cannot come
    // from age. "Work" with a capital is not the known "work": it gets a second heading under its
    // raw name, after the fixed sections, just as "hobby" does.
    seed(json::array(
        {row("Enjoys bouldering", "hobby", "global", nullptr, 10),
         row("Works as a nurse", "work", "global", nullptr, 9), row("Prefers tea", "preference", "global", nullptr, 8),
         row("Named Ada", "personal", "global", nullptr, 7), row("Plays chess", "Work", "global", nullptr, 6)}));
    EXPECT_EQ(block(std::nullopt, true, false, std::nullopt),
              kHeader + QStringLiteral("[Personal]\n• Named Ada\n[Preferences]\n• Prefers tea\n[Work]\n• Works as a "
                                       "nurse\n[hobby]\n• Enjoys bouldering\n[Work]\n• Plays chess\n"
                                       "--- End Memory ---\n\n"));
}

TEST_F(MemoryContextTest, WhatEachPersonaSees)
{
    // Each scope has one row for p1 or everyone and one that must be told apart from it, so a leak
    // from p2 or a wrong order shows up in the bullet list.
    seed(json::array(
        {row("Global fact", "general", "global", nullptr, 10), row("Global work", "work", "global", nullptr, 9),
         row("Own private", "general", "private", "p1", 8), row("Other private", "general", "private", "p2", 7),
         row("Own lore", "general", "lore", "p1", 6), row("Other lore", "general", "lore", "p2", 5)}));
    struct Case {
        const char *name;
        // No value shows the shared memories of each category, while an empty list hides them all.
        // Matching ignores case: "WORK" keeps "Global work" and drops "Global fact".
        std::optional<QStringList> categories;
        // When false, the private rows of p1 and p2 join the shared pool and are sorted with it:
        // general then reads 10, 8, 7. Lore still stays with its own persona.
        bool personaMemoryOn;
        // True hides the shared memories from the persona, but only while personaMemoryOn is true;
        // the "switch off" case sets it and still lists them.
        bool keepsOwn;
        // Without a persona no lore is listed, whatever the two switches say.
        std::optional<QString> persona;
        QStringList expected;
    };
    // Sections go in their fixed order (work before general); inside one, the
    // persona's private memories come first, then the shared ones, newest first.
    const QList<Case> cases = {
        {"no persona", std::nullopt, true, false, std::nullopt, {"Global work", "Global fact"}},
        {"persona writing globally",
         std::nullopt,
         true,
         false,
         QStringLiteral("p1"),
         {"Global work", "Own private", "Global fact", "Own lore"}},
        {"persona keeping its own sees no shared ones",
         std::nullopt,
         true,
         true,
         QStringLiteral("p1"),
         {"Own private", "Own lore"}},
        {"category filter applies to shared ones only",
         QStringList{QStringLiteral("WORK")},
         true,
         false,
         QStringLiteral("p1"),
         {"Global work", "Own private", "Own lore"}},
        {"empty category list hides every shared one",
         QStringList{},
         true,
         false,
         QStringLiteral("p1"),
         {"Own private", "Own lore"}},
        {"switch off: every private one is shared",
         std::nullopt,
         false,
         true,
         QStringLiteral("p1"),
         {"Global work", "Global fact", "Own private", "Other private", "Own lore"}},
        {"group chat",
         std::nullopt,
         false,
         false,
         std::nullopt,
         {"Global work", "Global fact", "Own private", "Other private"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bullets(block(c.categories, c.personaMemoryOn, c.keepsOwn, c.persona)), c.expected);
    }
}

TEST_F(MemoryContextTest, CapsKeepTheNewestAndLoreIsHeadedWithThePersonaName)
{
    json rows = json::array();
    // Five more than the cap of 30, so "global 0" to "global 4" must fall out and bullets 20 to 49
    // run from "global 34" down to "global 5".
    for (int i = 0; i < 35; ++i)
        rows.push_back(row("global " + std::to_string(i), "general", "global", nullptr, 1000 + i));
    // The cap for private memories is 20: "private 24" to "private 5" stay, at bullets 0 to 19.
    for (int i = 0; i < 25; ++i)
        rows.push_back(row("private " + std::to_string(i), "general", "private", "p1", 2000 + i));
    // Lore is capped at 40, counted apart from the other two, which leaves "lore 44" to "lore 5"
    // at bullets 50 to 89.
    for (int i = 0; i < 45; ++i)
        rows.push_back(row("lore " + std::to_string(i), "general", "lore", "p1", 3000 + i));
    seed(rows);
    // The padded name must come out trimmed, as "Mira", in the heading and in the text below it.
    const QString text = block(std::nullopt, true, false, QStringLiteral("p1"), QStringLiteral("  Mira "));
    const QStringList lines = bullets(text);
    ASSERT_EQ(lines.size(), 20 + 30 + 40);
    EXPECT_EQ(lines.first(), QStringLiteral("private 24"));
    EXPECT_EQ(lines[19], QStringLiteral("private 5"));
    EXPECT_EQ(lines[20], QStringLiteral("global 34"));
    EXPECT_EQ(lines[49], QStringLiteral("global 5"));
    EXPECT_EQ(lines[50], QStringLiteral("lore 44"));
    EXPECT_EQ(lines.last(), QStringLiteral("lore 5"));
    // The first bullet follows the introduction directly: lore gets no category heading, although
    // these rows have the category "general".
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\n--- Character Notes (Mira) ---\nIn-character details established earlier in roleplay with Mira. Treat "
        "them as established fiction and stay consistent with them. They are NOT facts about the real user, and "
        "they apply only to Mira.\n• lore 44\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("• lore 5\n--- End Character Notes ---\n\n")));
}

TEST_F(MemoryContextTest, OnlyLoreNotesAndNothingWhenOffOrEmpty)
{
    // An empty store yields an empty string, not a header and footer with nothing between them.
    EXPECT_EQ(block(std::nullopt, true, false, std::nullopt), QString());
    seed(json::array({row("A dragon guards the gate", "general", "lore", "p1", 1)}));
    // With lore alone the user memory part is left out entirely, and a blank name is replaced by
    // "this character".
    EXPECT_EQ(block(std::nullopt, true, true, QStringLiteral("p1"), QStringLiteral(" ")),
              QStringLiteral("\n--- Character Notes (this character) ---\nIn-character details established earlier "
                             "in roleplay with this character. Treat them as established fiction and stay "
                             "consistent with them. They are NOT facts about the real user, and they apply only to "
                             "this character.\n• A dragon guards the gate\n--- End Character Notes ---\n\n"));
    EXPECT_EQ(block(std::nullopt, true, false, std::nullopt), QString());
    store->setEnabled(false);
    // The lore row is still stored and p1 would see it, so only the disabled store explains the
    // empty result.
    EXPECT_EQ(block(std::nullopt, true, true, QStringLiteral("p1")), QString());
}

} // namespace

/*
 * Guards two built-in tables, the persona picture pack and the prompt templates, whose order
 * matters as much as their content. Pack entries are found either by exact id or by scoring a free
 * description, where position decides between equals. Templates are addressed by index, so moving
 * one changes what a caller gets.
 */
#include "utils/PersonaPackCatalog.h"
#include "utils/PromptTemplates.h"

#include <QSet>

#include <gtest/gtest.h>

namespace
{

TEST(PersonaPackCatalog, HoldsFortyDistinctEntriesWithTheirAssetPaths)
{
    const auto &all = PersonaPackCatalog::entries();
    ASSERT_EQ(all.size(), 40);
    // A repeated id would collapse in the set and make its size fall below 40.
    QSet<QString> ids;
    for (const auto &e : all) {
        ids.insert(e.id);
        // The path is built from the id, so renaming an id means renaming its picture file.
        EXPECT_EQ(e.assetPath, QStringLiteral("assets/images/persona_pack/") + e.id + QStringLiteral(".webp"));
        EXPECT_TRUE(e.gender == QLatin1String("male") || e.gender == QLatin1String("female")) << e.id.toStdString();
        EXPECT_FALSE(e.emoji.isEmpty());
    }
    EXPECT_EQ(ids.size(), 40);
    EXPECT_EQ(all.front().id, QStringLiteral("astronaut_3d"));
    EXPECT_EQ(all.back().id, QStringLiteral("wizard_3d"));
}

TEST(PersonaPackCatalog, MatchFromTextScoresAndBreaksTiesByOrder)
{
    struct Case {
        QString text;
        std::optional<QString> gender;
        QString want;
    };
    // An empty text scores nothing and falls to the first entry, or to `customer_service_3d` when
    // a female one is asked for. Case is ignored in `VAMPIRE`. The coach case expects `king_3d`;
    // `speaking` contains the letters `king`.
    const Case cases[] = {
        {QStringLiteral("a witty pirate captain who teaches history"), {}, QStringLiteral("pirates_3d")},
        {QString(), {}, QStringLiteral("astronaut_3d")},
        {QString(), QStringLiteral("female"), QStringLiteral("customer_service_3d")},
        {QStringLiteral("a calm speaking coach"), {}, QStringLiteral("king_3d")},
        {QStringLiteral("A VAMPIRE count"), {}, QStringLiteral("dracula")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PersonaPackCatalog::matchFromText(c.text, c.gender).id, c.want) << c.text.toStdString();
}

TEST(PersonaPackCatalog, ByIdComparesExactly)
{
    EXPECT_EQ(PersonaPackCatalog::byId(QStringLiteral("pirates_3d"))->name, QStringLiteral("Pirate"));
    EXPECT_FALSE(PersonaPackCatalog::byId(QStringLiteral("Pirates_3d")));
    EXPECT_FALSE(PersonaPackCatalog::byId(QString()));
    EXPECT_FALSE(PersonaPackCatalog::byId(std::nullopt));
}

TEST(PromptTemplates, SixTemplatesInOrder)
{
    const auto &all = PromptTemplates::all();
    // Stops here on a wrong count, because `all[4]` below is not bounds-checked for the reader.
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all.front().nameKey, QStringLiteral("templateCodeAssistant"));
    EXPECT_EQ(all.back().nameKey, QStringLiteral("templateTechnicalWriter"));
    EXPECT_TRUE(all[4].prompt.startsWith(QStringLiteral("You are a patient and encouraging tutor.")));
}

} // namespace

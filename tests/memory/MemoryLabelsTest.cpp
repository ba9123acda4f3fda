// How memory categories and scopes are shown.
#include "services/memory/MemoryLabels.h"
#include "l10n/AppLocalizations.h"
#include "utils/MaterialColorScheme.h"

#include <gtest/gtest.h>

namespace
{

// Checks the free functions that turn a category key or a MemoryScope into the label, icon and
// colour shown for a memory. One table drives the three category functions with the same key and a
// scheme built from a fixed seed colour. The scope labels are compared with their texts directly.
TEST(MemoryLabelsTest, CategoriesTable)
{
    const MaterialColor::ColorScheme scheme = MaterialColor::tonalSpotScheme(qRgb(0x40, 0x60, 0xA0), false);
    const QColor primary = QColor::fromRgba(scheme.role(QStringLiteral("primary")));
    const QColor secondary = QColor::fromRgba(scheme.role(QStringLiteral("secondary")));
    const QColor tertiary = QColor::fromRgba(scheme.role(QStringLiteral("tertiary")));
    // If both roles had the same colour, the table could not tell a preference from a general
    // memory, so the test stops here.
    ASSERT_NE(secondary, tertiary);
    struct Case {
        const char *key;
        const char *label;
        const char *icon;
        QColor colour;
    };
    // A key without an entry of its own, such as "hobbies", is shown as its own text with a
    // capital first letter, plus the icon and colour of "general". An empty key has no text to
    // show, so it takes the label "General" too.
    const Case cases[] = {
        {"all", "All", "", primary},
        {"personal", "Personal", "person_outline", primary},
        {"preference", "Preferences", "favorite_border", tertiary},
        {"lifestyle", "Lifestyle", "self_improvement", QColor(0x3E, 0x9A, 0xE0)},
        {"emotional", "Emotional", "emoji_emotions", QColor(0xD1, 0x61, 0x8A)},
        {"technical", "Technical", "build", QColor(0xE0, 0x9A, 0x3E)},
        {"work", "Work", "work_outline", QColor(0x2E, 0x9E, 0x6B)},
        {"general", "General", "lightbulb_outline", secondary},
        {"hobbies", "Hobbies", "lightbulb_outline", secondary},
        {"Work", "Work", "lightbulb_outline", secondary}, // keys compare exactly
        {"", "General", "lightbulb_outline", secondary},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(memoryCategoryLabel(key, AppLocalizations::instance()), QLatin1String(c.label)) << c.key;
        EXPECT_EQ(memoryCategoryIcon(key), QLatin1String(c.icon)) << c.key;
        EXPECT_EQ(memoryCategoryColor(key, scheme), c.colour) << c.key;
    }
    // A theme without a tertiary colour shows preferences in its secondary one.
    MaterialColor::ColorScheme noTertiary = scheme;
    noTertiary.roles.remove(QStringLiteral("tertiary"));
    EXPECT_EQ(memoryCategoryColor(QStringLiteral("preference"), noTertiary), secondary);
}

TEST(MemoryLabelsTest, Scopes)
{
    const AppLocalizations &texts = AppLocalizations::instance();
    EXPECT_EQ(memoryScopeLabel(MemoryScope::global, texts), QStringLiteral("Everyone"));
    EXPECT_EQ(memoryScopeLabel(MemoryScope::private_, texts), QStringLiteral("Private to persona"));
    EXPECT_EQ(memoryScopeLabel(MemoryScope::lore, texts), QStringLiteral("Character notes"));
}

} // namespace

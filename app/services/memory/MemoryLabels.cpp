/*
 * Turns a memory's category key or scope into what the interface shows: a catalogue key, a label,
 * an icon name or a colour. The category label and icon functions look the key up in one constant
 * table, and each has its own answer for a key without a row. Colours are chosen apart from that
 * table, so a new category needs a change in both places. Label texts come from the catalogue,
 * with built-in English when it gives an empty text. Nothing here keeps changing state, so calls
 * may come in any order.
 */
#include "services/memory/MemoryLabels.h"

#include "l10n/AppLocalizations.h"
#include "utils/MaterialColorScheme.h"

namespace
{
// One row per category; the pointers refer to string literals, so they stay valid for the whole
// run.
struct CategoryLook {
    const char *key;
    const char *labelKey;
    const char *english;
    const char *icon;
};

// "all" is the filter's pseudo-key in front of the seven categories.
constexpr CategoryLook kCategories[] = {
    {"all", "categoryAll", "All", ""},
    {"personal", "categoryPersonal", "Personal", "person_outline"},
    {"preference", "categoryPreferences", "Preferences", "favorite_border"},
    {"lifestyle", "categoryLifestyle", "Lifestyle", "self_improvement"},
    {"emotional", "categoryEmotional", "Emotional", "emoji_emotions"},
    {"technical", "categoryTechnical", "Technical", "build"},
    {"work", "categoryWork", "Work", "work_outline"},
    {"general", "categoryGeneral", "General", "lightbulb_outline"},
};

// Returns a pointer into the constant table, or null for an unknown key, which callers must test
// for. The comparison is case-sensitive: "Work" finds nothing.
const CategoryLook *lookOf(const QString &category)
{
    for (const CategoryLook &look : kCategories) {
        if (category == QLatin1String(look.key)) return &look;
    }
    return nullptr;
}

// An empty catalogue text counts as no translation.
QString textOr(const AppLocalizations &texts, const char *key, const char *english)
{
    const QString text = texts.text(QLatin1String(key));
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

QColor role(const MaterialColor::ColorScheme &scheme, const char *name)
{
    return QColor::fromRgba(scheme.role(QLatin1String(name)));
}
} // namespace

QString memoryCategoryLabelKey(const QString &category)
{
    const CategoryLook *look = lookOf(category);
    return look ? QString::fromLatin1(look->labelKey) : QString();
}

QString memoryCategoryLabel(const QString &category, const AppLocalizations &texts)
{
    if (const CategoryLook *look = lookOf(category)) return textOr(texts, look->labelKey, look->english);
    if (category.isEmpty()) return textOr(texts, "categoryGeneral", "General");
    return category.left(1).toUpper() + category.mid(1);
}

QString memoryCategoryIcon(const QString &category)
{
    // "all" has a row with an empty icon and so gets an empty name, while a key without a row gets
    // the same bulb as "general".
    const CategoryLook *look = lookOf(category);
    return look ? QString::fromLatin1(look->icon) : QStringLiteral("lightbulb_outline");
}

// Four categories have fixed colours that ignore the scheme; "general" and unknown keys fall
// through to the secondary role.
QColor memoryCategoryColor(const QString &category, const MaterialColor::ColorScheme &scheme)
{
    if (category == QLatin1String("all") || category == QLatin1String("personal")) return role(scheme, "primary");
    if (category == QLatin1String("preference"))
        return scheme.roles.contains(QStringLiteral("tertiary")) ? role(scheme, "tertiary") : role(scheme, "secondary");
    if (category == QLatin1String("lifestyle")) return QColor(0x3E, 0x9A, 0xE0);
    if (category == QLatin1String("emotional")) return QColor(0xD1, 0x61, 0x8A);
    if (category == QLatin1String("technical")) return QColor(0xE0, 0x9A, 0x3E);
    if (category == QLatin1String("work")) return QColor(0x2E, 0x9E, 0x6B);
    return role(scheme, "secondary");
}

QString memoryScopeLabelKey(MemoryScope scope)
{
    switch (scope) {
    case MemoryScope::global:
        return QStringLiteral("memoryScopeGlobal");
    case MemoryScope::private_:
        return QStringLiteral("memoryScopePrivate");
    case MemoryScope::lore:
        return QStringLiteral("memoryScopeLore");
    }
    // Reached only by a value outside the three cases, which is then treated as global.
    return QStringLiteral("memoryScopeGlobal");
}

QString memoryScopeLabel(MemoryScope scope, const AppLocalizations &texts)
{
    switch (scope) {
    case MemoryScope::global:
        return textOr(texts, "memoryScopeGlobal", "Everyone");
    case MemoryScope::private_:
        return textOr(texts, "memoryScopePrivate", "Private to persona");
    case MemoryScope::lore:
        return textOr(texts, "memoryScopeLore", "Character notes");
    }
    return textOr(texts, "memoryScopeGlobal", "Everyone");
}

// The memory block of a request: which stored memories a chat is told about,
// how many, in which order, and the wording around them.
#include "services/memory/MemoryService.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <functional>

namespace
{

// Limits per list, not per category: a request carries at most 20 persona lines plus 30 shared
// ones, and 40 notes of lore.
constexpr int kPrivateCap = 20;
constexpr int kSharedCap = 30;
constexpr int kLoreCap = 40;

struct Section {
    const char *key;
    const char *heading;
};
// The order the sections are written in.
constexpr std::array<Section, 7> kSections{{{"personal", "Personal"},
                                            {"preference", "Preferences"},
                                            {"lifestyle", "Lifestyle"},
                                            {"emotional", "Emotional"},
                                            {"work", "Work"},
                                            {"technical", "Technical"},
                                            {"general", "General"}}};

bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// The `n` newest (by update time, then list order) without sorting the rest:
// the caps keep the block small whatever the number of memories. The items
// lie in one list, so their addresses give the list order.
QList<const MemoryItem *> newest(QList<const MemoryItem *> items, int n)
{
    // The address comparison makes ties come out in list order on either sorting path, although
    // neither sort is stable. std::less gives raw pointers a defined total order.
    const auto newer = [](const MemoryItem *a, const MemoryItem *b) {
        if (a->updatedAt != b->updatedAt) return a->updatedAt > b->updatedAt;
        return std::less<const MemoryItem *>()(a, b);
    };
    // An n of zero or below means no limit, and then everything is sorted.
    if (n > 0 && n < items.size()) {
        std::partial_sort(items.begin(), items.begin() + n, items.end(), newer);
        items.resize(n);
    } else {
        std::sort(items.begin(), items.end(), newer);
    }
    return items;
}

} // namespace

// Same order and limit rule as newest, but on copies: equal times keep their order through the
// stable sort, not through addresses.
QList<MemoryItem> MemoryService::_mostRecent(QList<MemoryItem> items, int n)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const MemoryItem &a, const MemoryItem &b) { return a.updatedAt > b.updatedAt; });
    if (n > 0 && n < items.size()) items.resize(n);
    return items;
}

// Collects pointers into m_items, caps each list and then writes the text, so m_items must not
// change while this runs. The result is empty when memory is off or no item qualifies.
QString MemoryService::buildMemoryContext(const std::optional<QStringList> &sharedCategories, bool personaMemoryOn,
                                          bool personaKeepsOwn, const std::optional<QString> &personaId,
                                          const std::optional<QString> &personaName) const
{
    if (!isEnabled()) return {};
    const bool persona = hasText(personaId);
    // Shared items are hidden only when all three conditions hold; lore isn't affected.
    const bool sharedHidden = personaMemoryOn && persona && personaKeepsOwn;
    QSet<QString> allowed;
    // A missing list lets every category through, while a present but empty one blocks all shared
    // items.
    if (sharedCategories) {
        for (const QString &key : *sharedCategories)
            allowed.insert(key.toLower());
    }

    QList<const MemoryItem *> shared;
    QList<const MemoryItem *> own;
    QList<const MemoryItem *> lore;
    for (const Entry &entry : m_items) {
        const MemoryItem &item = entry.item;
        switch (item.scope) {
        case MemoryScope::global:
        case MemoryScope::private_:
            // With persona memory off, private items are handled like global ones, whatever
            // persona they belong to. With it on, they reach only the block of their own persona.
            if (item.scope == MemoryScope::private_ && personaMemoryOn) {
                // Two empty optionals compare equal, so without the persona test, items with no
                // persona id would match a request that has none.
                if (persona && item.personaId == personaId) own.append(&item);
                break;
            }
            if (sharedHidden) break;
            if (sharedCategories && !allowed.contains(item.category.toLower())) break;
            shared.append(&item);
            break;
        case MemoryScope::lore:
            if (persona && item.personaId == personaId) lore.append(&item);
            break;
        }
    }

    // Own items come first, so inside a category they stand above shared ones even when those are
    // newer.
    QList<const MemoryItem *> userPart = newest(own, kPrivateCap);
    userPart.append(newest(shared, kSharedCap));
    const QList<const MemoryItem *> lorePart = newest(lore, kLoreCap);
    if (userPart.isEmpty() && lorePart.isEmpty()) return {};

    QString block;
    if (!userPart.isEmpty()) {
        // Groups by the exact category text, in order of first appearance.
        QStringList order;
        QHash<QString, QList<const MemoryItem *>> groups;
        for (const MemoryItem *item : userPart) {
            auto it = groups.find(item->category);
            if (it == groups.end()) {
                order.append(item->category);
                it = groups.insert(item->category, {});
            }
            it->append(item);
        }
        const auto writeGroup = [&](const QString &heading, const QList<const MemoryItem *> &items) {
            block += QLatin1Char('[') + heading + QStringLiteral("]\n");
            for (const MemoryItem *item : items)
                block += QStringLiteral("• ") + item->content + QLatin1Char('\n');
        };
        block += QStringLiteral("\n--- User Memory ---\n"
                                "The following facts about the user were previously saved. Use them to personalize "
                                "your responses. If the user corrects or updates any of these facts, acknowledge the "
                                "change — the system will update memory automatically.\n");
        // Remembers the section keys so that the second loop writes only the categories outside
        // the table, such as "travel", with their own text as heading.
        QSet<QString> known;
        for (const Section &section : kSections) {
            const QString key = QLatin1String(section.key);
            known.insert(key);
            const auto it = groups.constFind(key);
            if (it != groups.cend()) writeGroup(QLatin1String(section.heading), *it);
        }
        for (const QString &category : order) {
            if (!known.contains(category)) writeGroup(category, groups.value(category));
        }
        block += QStringLiteral("--- End Memory ---\n");
    }
    if (!lorePart.isEmpty()) {
        // A missing or blank name becomes "this character", so the wording never has a gap.
        const QString trimmed = personaName.value_or(QString()).trimmed();
        const QString name = trimmed.isEmpty() ? QStringLiteral("this character") : trimmed;
        block += QStringLiteral("\n--- Character Notes (") + name + QStringLiteral(") ---\n");
        block += QStringLiteral("In-character details established earlier in roleplay with ") + name +
                 QStringLiteral(". Treat them as established fiction and stay consistent with them. They are NOT "
                                "facts about the real user, and they apply only to ") +
                 name + QStringLiteral(".\n");
        for (const MemoryItem *item : lorePart)
            block += QStringLiteral("• ") + item->content + QLatin1Char('\n');
        block += QStringLiteral("--- End Character Notes ---\n");
    }
    // A block that isn't empty starts with a line break and ends with a blank line, which sets it
    // off from text joined before and after it.
    block += QLatin1Char('\n');
    return block;
}

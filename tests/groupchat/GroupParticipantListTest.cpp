// The chat settings' participant list: read sorted, refused with one clear
// error for bad input, and read leniently by screens that only show names.
#include "models/GroupChatParticipant.h"
#include "utils/JsonFormatError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// A null `order`, which is the default, leaves the key out altogether, so the entry reads as one
// stored without a position.
json entry(const char *id, const char *name, json order = json())
{
    json e{{"id", id}, {"modelId", "m"}, {"displayName", name}};
    if (!order.is_null()) e["order"] = order;
    return e;
}

TEST(GroupParticipantList, ReadsSortedByOrderKeepingTies)
{
    // The orders are 2, 1, 1 and none: the entry without one sorts ahead of 1, so z comes first; a
    // and b tie and stay as given; c ends the list.
    const json list = json::array({entry("c", "Cy", 2), entry("a", "Ann", 1), entry("b", "Ben", 1), entry("z", "Zed")});
    const QList<GroupChatParticipant> read = GroupChatParticipant::listFromJson(list);
    QStringList ids;
    for (const GroupChatParticipant &p : read)
        ids.append(p.id);
    EXPECT_EQ(ids, (QStringList{"z", "a", "b", "c"}));
    EXPECT_EQ(GroupChatParticipant::listFromJson(GroupChatParticipant::listToJson(read)), read);
    EXPECT_TRUE(GroupChatParticipant::listFromJson(json()).isEmpty());
}

TEST(GroupParticipantList, BadInputFailsWithOneClearError)
{
    json badColour = entry("a", "Ann");
    badColour["color"] = "0xZZ";
    const struct {
        json value;
        const char *path;
    } rows[] = {
        {json{{"id", "a"}}, "participants"},
        {json::array({entry("a", "Ann"), "text"}), "participants[1]"},
        {json::array({entry("a", "Ann"), entry("a", "Again")}), "participants[1].id"},
        {json::array({entry("a", "Ann", 1e300)}), "participants[0].order"},
        {json::array({json{{"id", 7}, {"modelId", "m"}, {"displayName", "N"}}}), "participants[0].id"},
    };
    // A path names the entry by its zero-based index and, where one field is at fault, that field.
    // The repeated id is blamed on the second entry, and 1e300 is a valid JSON number that `order`
    // still refuses.
    for (const auto &row : rows) {
        try {
            GroupChatParticipant::listFromJson(row.value);
            ADD_FAILURE() << "read: " << row.value.dump();
        } catch (const JsonFormatError &e) {
            EXPECT_EQ(e.path(), row.path) << row.value.dump();
        }
    }
    // A colour that is not a number is not a format error of the list: it reads as no colour or fails; never crashes.
    try {
        GroupChatParticipant::listFromJson(json::array({badColour}));
    } catch (const JsonFormatError &) {
    }
}

TEST(GroupParticipantList, LenientReadSkipsUnreadableEntries)
{
    // The number 5 is no object and the third entry has neither model nor name; both are dropped,
    // and the two around them keep their order.
    const json list = json::array({entry("a", "Ann"), 5, json{{"id", "x"}}, entry("b", "Ben")});
    const QList<GroupChatParticipant> read = GroupChatParticipant::readableFromJson(list);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].displayName, QStringLiteral("Ann"));
    EXPECT_EQ(read[1].displayName, QStringLiteral("Ben"));
    EXPECT_TRUE(GroupChatParticipant::readableFromJson(json("nope")).isEmpty());

    std::vector<json> many;
    // Entry i gets order 200 - i, so p0 has 200 while p199, given last, has 1 and must come out
    // first.
    for (int i = 0; i < 200; ++i)
        many.push_back(entry(("p" + std::to_string(i)).c_str(), "N", 200 - i));
    EXPECT_EQ(GroupChatParticipant::listFromJson(json(many)).first().id, QStringLiteral("p199"));
}

} // namespace

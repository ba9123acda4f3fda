/*
 * Checks the value type ChatConversation: how it reads the group flag from its free-form settings,
 * how copyWith treats given, missing and cleared fields, and which JSON it writes and reads. The
 * tests start from one sample, so each states only what it changes.
 */
#include "models/ChatConversation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

// Every optional field is set, so a field that is wrongly dropped or wrongly kept shows up in a
// comparison.
ChatConversation sample()
{
    return ChatConversation{.id = u"c1"_qs,
                            .title = u"Title"_qs,
                            .createdAt = Timestamp::fromMillisecondsSinceEpoch(1000),
                            .updatedAt = Timestamp::fromMillisecondsSinceEpoch(2000),
                            .messageIds = {u"m1"_qs},
                            .settings = JsonObject(Json{{"temperature", 0.5}}),
                            .folderId = u"f1"_qs,
                            .lastResponseId = u"r1"_qs,
                            .parentConversationId = u"p1"_qs};
}

TEST(ChatConversation, IsGroupChatOnlyForTheBooleanTrue)
{
    // The string "true" and the number 1 must not count as true, and neither null nor a missing
    // key may throw.
    const std::pair<const char *, bool> cases[] = {
        {R"({"isGroupChat": true})", true},   {R"({"isGroupChat": "true"})", false},
        {R"({"isGroupChat": false})", false}, {R"({"isGroupChat": null})", false},
        {R"({"isGroupChat": 1})", false},     {R"({})", false},
    };
    for (const auto &[settings, expected] : cases) {
        const ChatConversation c = sample().copyWith({.settings = JsonObject(Json::parse(settings))});
        EXPECT_EQ(c.isGroupChat(), expected) << settings;
    }
}

TEST(ChatConversation, CopyWithKeepsClearsAndReplaces)
{
    const ChatConversation base = sample();

    // Nothing given keeps everything.
    EXPECT_EQ(base.copyWith({}), base);

    // A clear flag wins over a given folder id; no folder id keeps the old one.
    EXPECT_FALSE(base.copyWith({.folderId = u"f2"_qs, .clearFolderId = true}).folderId);
    // An empty optional means "not given", which is why clearing needs a flag of its own.
    EXPECT_EQ(base.copyWith({.folderId = std::nullopt}).folderId, u"f1"_qs);
    EXPECT_EQ(base.copyWith({.folderId = u"f2"_qs}).folderId, u"f2"_qs);
    EXPECT_FALSE(base.copyWith({.lastResponseId = u"r2"_qs, .clearLastResponseId = true}).lastResponseId);
    // Each clear flag touches its own field only.
    EXPECT_EQ(base.copyWith({.clearFolderId = true}).lastResponseId, u"r1"_qs);

    // An empty message list is a given value, unlike an absent one, so it replaces the old list.
    const ChatConversation changed = base.copyWith({.id = u"c2"_qs,
                                                    .title = u"New"_qs,
                                                    .updatedAt = Timestamp::fromMillisecondsSinceEpoch(3000),
                                                    .messageIds = QStringList{}});
    EXPECT_EQ(changed.id, u"c2"_qs);
    EXPECT_EQ(changed.title, u"New"_qs);
    EXPECT_EQ(changed.updatedAt.millisecondsSinceEpoch(), 3000);
    EXPECT_TRUE(changed.messageIds.isEmpty());
    EXPECT_EQ(changed.createdAt, base.createdAt);
    EXPECT_EQ(changed.parentConversationId, base.parentConversationId);
}

TEST(ChatConversation, WritesAllNineKeysInOrderWithNulls)
{
    ChatConversation c = sample();
    // Two optionals are emptied to show that their keys are still written, as null. lastResponseId
    // keeps its value, so its absence further down can only come from the erased key.
    c.folderId.reset();
    c.parentConversationId.reset();
    const Json json = c.toJson();
    // The key order can be checked because Json is ordered_json; the default nlohmann type sorts
    // its keys by name.
    std::vector<std::string> keys;
    for (const auto &item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "createdAt", "updatedAt", "messageIds", "settings",
                                              "folderId", "lastResponseId", "parentConversationId"}));
    EXPECT_TRUE(json["folderId"].is_null());
    EXPECT_TRUE(json["parentConversationId"].is_null());
    // A missing optional key reads as absent, like null.
    Json trimmed = json;
    trimmed.erase("lastResponseId");
    EXPECT_FALSE(ChatConversation::fromJson(trimmed).lastResponseId);
}

} // namespace

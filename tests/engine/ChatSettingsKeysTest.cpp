/*
 * Checks the settings key table and its typed accessors on plain JSON values, with no provider or
 * database involved. A map is built up with the writing call, passed through text as storage would
 * do it, and read back through the typed readers. A reader gives an empty optional when the stored
 * type does not fit, so a bad value looks the same as a missing one. The sanitizer applies that
 * strictness to a whole incoming map and reports the names it dropped.
 */
#include "providers/chat/ChatSettingsKeys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{

TEST(ChatSettingsKeys, TableHasUniqueKeysAndOverrideListsAreKnown)
{
    // A repeated key name makes insert return false in second, so the failure names the duplicate.
    std::set<std::string_view> names;
    for (const K::Key &key : K::all())
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
    // The sizes are pinned, so adding or removing a key, or an entry in an override list, means
    // changing these numbers too.
    EXPECT_EQ(names.size(), 52u);
    EXPECT_EQ(K::settingOverrideKeys().size(), 15u);
    EXPECT_EQ(K::identityOverrideKeys().size(), 18u);
    for (std::string_view k : K::settingOverrideKeys())
        EXPECT_NE(K::find(k), nullptr) << k;
    for (std::string_view k : K::identityOverrideKeys())
        EXPECT_NE(K::find(k), nullptr) << k;
}

TEST(ChatSettingsKeys, TypedReadsRoundTrip)
{
    json map = json::object();
    map = K::with(map, K::temperature, 0.7);
    // The fraction is cut off on the integer read, not rounded: 2048.9 comes back as 2048.
    map = K::with(map, K::maxTokens, 2048.9);
    map = K::with(map, K::topK, 40);
    map = K::with(map, K::model, "qwen3-8b");
    map = K::with(map, K::enableWebSearch, false);
    map = K::with(map, K::activeMcpServerLabels, json::array({"fs", "git"}));
    // 0xFF336699 is 4281558681, above the largest signed 32-bit value, so the integer read has to
    // be 64 bits wide to return it unchanged.
    map = K::with(map, K::userBubbleColor, 0xFF336699u);

    // Through text and back, as storage does.
    const json stored = json::parse(map.dump());
    EXPECT_EQ(K::numberValue(stored, K::temperature), 0.7);
    EXPECT_EQ(K::intValue(stored, K::maxTokens), 2048);
    EXPECT_EQ(K::intValue(stored, K::topK), 40);
    EXPECT_EQ(K::numberValue(stored, K::topK), 40.0);
    EXPECT_EQ(K::stringValue(stored, K::model), QStringLiteral("qwen3-8b"));
    EXPECT_EQ(K::boolValue(stored, K::enableWebSearch), false);
    EXPECT_EQ(K::stringListValue(stored, K::activeMcpServerLabels),
              (QStringList{QStringLiteral("fs"), QStringLiteral("git")}));
    EXPECT_EQ(K::intValue(stored, K::userBubbleColor), 0xFF336699LL);

    const json removed = K::without(stored, K::model);
    EXPECT_FALSE(K::containsKey(removed, K::model));
    EXPECT_TRUE(K::containsKey(stored, K::model)); // the original is untouched
}

TEST(ChatSettingsKeys, MistypedValuesReadAsAbsent)
{
    const json map = json::parse(R"({
        "temperature": "hot", "maxTokens": true, "model": 12, "isDraft": "yes",
        "activeMcpServerLabels": ["fs", 3], "transcriptions": [{"jobId": "a"}, "junk"],
        "enableToolUse": null, "reasoningEnabled": null, "activeIntegratedNames": null
    })");
    EXPECT_EQ(K::numberValue(map, K::temperature), std::nullopt);
    EXPECT_EQ(K::intValue(map, K::maxTokens), std::nullopt);
    EXPECT_EQ(K::stringValue(map, K::model), std::nullopt);
    EXPECT_FALSE(K::isTrue(map, K::isDraft));
    // One element of the wrong type, here the number 3, makes the whole list absent; the valid
    // "fs" is not returned alone.
    EXPECT_EQ(K::stringListValue(map, K::activeMcpServerLabels), std::nullopt);
    EXPECT_FALSE(K::has(map, K::temperature));
    EXPECT_FALSE(K::has(map, K::enableToolUse));
    // For these two a null value is meaningful.
    EXPECT_TRUE(K::has(map, K::reasoningEnabled));
    EXPECT_TRUE(K::has(map, K::activeIntegratedNames));
}

TEST(ChatSettingsKeys, SanitizedKeepsOnlyKnownWellTypedValues)
{
    const json incoming = json::parse(R"({
        "isDraft": true, "temperature": "0.9", "topP": 0.95, "systemPromptId": "p1",
        "failedMessageIds": ["m1", "m2"], "participants": [{"id": "x"}, 7],
        "exploit": "x'); DROP TABLE messages;--", "reasoningEnabled": null, "userTextColor": 1.5e300
    })");
    QStringList dropped;
    const json clean = K::sanitized(incoming, &dropped);
    // Objects of ordered_json compare in key order, so the surviving keys must also keep the order
    // they came in.
    EXPECT_EQ(clean, json::parse(R"({"isDraft": true, "topP": 0.95, "systemPromptId": "p1",
        "failedMessageIds": ["m1", "m2"], "reasoningEnabled": null, "userTextColor": 1.5e300})"));
    // Sorted so that the check does not depend on the order in which keys were dropped.
    dropped.sort();
    EXPECT_EQ(dropped,
              (QStringList{QStringLiteral("exploit"), QStringLiteral("participants"), QStringLiteral("temperature")}));
    // A huge colour is a number but not a usable integer.
    EXPECT_EQ(K::intValue(clean, K::userTextColor), std::nullopt);
    // A root that is not an object gives an empty object, not an error or null.
    EXPECT_EQ(K::sanitized(json::array({1, 2})), json::object());
}

} // namespace

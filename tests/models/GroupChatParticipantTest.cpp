/*
 * Checks how a group chat participant is read from JSON, written back and copied. The tests mostly
 * start from a minimal valid object, change one key and read the result, so a failure points at
 * that key. Wrong types are format errors for the fields tried here, but unreadable colour text
 * just gives no colour. The written form has a fixed key order, which the text comparisons depend
 * on.
 */
#include "models/GroupChatParticipant.h"
#include "utils/JsonFormatError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

Json participantJson()
{
    return Json::parse(R"({"id": "p1", "modelId": "m", "displayName": "Ann"})");
}

// Assigning to a key that is already there replaces its value in place, while a new key goes to
// the end, so one helper covers both required and optional keys. A null value stays in the object
// as null and does not remove the key.
GroupChatParticipant participantWith(const char *key, const Json &value)
{
    Json json = participantJson();
    json[key] = value;
    return GroupChatParticipant::fromJson(json);
}

TEST(GroupChatParticipant, RequiredKeysAloneRoundTripWithOrderAndToolSwitch)
{
    const GroupChatParticipant p = GroupChatParticipant::fromJson(participantJson());
    EXPECT_EQ(p.order, 0);
    EXPECT_FALSE(p.enableToolUse);
    EXPECT_FALSE(p.color || p.personaId || p.kokoroSpeakerId || p.kokoroSpeed || p.providerKind);
    // The two defaults are written although the input lacked them, while absent optional fields
    // leave no key behind.
    EXPECT_EQ(p.toJson().dump(), R"({"id":"p1","modelId":"m","displayName":"Ann","order":0,"enableToolUse":false})");
}

TEST(GroupChatParticipant, EveryFieldRoundTripsInTableOrder)
{
    const Json full = Json::parse(R"({"id":"a","modelId":"m","displayName":"Bob","systemPrompt":"s",
        "personaId":"pp","avatarPath":"x.png","color":4278190335,"order":3,"enableToolUse":true,
        "lastResponseId":"r","providerKind":"ollama","cloudProviderId":"c","kokoroSpeakerId":7,
        "kokoroSpeed":1.25,"elevenLabsVoiceId":"e","grokVoiceId":"g"})");
    const GroupChatParticipant p = GroupChatParticipant::fromJson(full);
    EXPECT_EQ(p.toJson(), full);
    // JSON equality treats 3 and 3.0 as the same number, so comparing the text also pins how
    // numbers are written.
    EXPECT_EQ(p.toJson().dump(), full.dump());
}

TEST(GroupChatParticipant, ColourRule)
{
    // The literal equals 4278190335, which is above the 32-bit signed range, so the colour needs a
    // 64-bit field to stay positive.
    const std::optional<qint64> blue = 0xFF0000FF;
    EXPECT_EQ(participantWith("color", 4278190335LL).color, blue);
    EXPECT_EQ(participantWith("color", "4278190335").color, blue);
    EXPECT_EQ(participantWith("color", "0xFF0000FF").color, blue);
    EXPECT_EQ(participantWith("color", 4278190335.7).color, blue);
    EXPECT_EQ(participantWith("color", "blue").color, std::nullopt);
    EXPECT_EQ(participantWith("color", "0xZZ").color, std::nullopt);
    EXPECT_EQ(participantWith("color", nullptr).color, std::nullopt);
}

TEST(GroupChatParticipant, NumbersAreTruncatedOrWidened)
{
    EXPECT_EQ(participantWith("order", 2.9).order, 2);
    // The cut goes toward zero; rounding down would give -3 here.
    EXPECT_EQ(participantWith("order", -2.9).order, -2);
    EXPECT_EQ(participantWith("kokoroSpeakerId", 3.0).kokoroSpeakerId, 3);
    EXPECT_EQ(participantWith("kokoroSpeakerId", 3.9).kokoroSpeakerId, 3);
    EXPECT_EQ(participantWith("kokoroSpeed", 1).kokoroSpeed, 1.0);
    // An empty text is a present value and must not become an absent field the way null does.
    EXPECT_EQ(participantWith("providerKind", "").providerKind, QString());
    EXPECT_EQ(participantWith("personaId", nullptr).personaId, std::nullopt);
}

TEST(GroupChatParticipant, UnknownKeysAreDroppedOnTheNextWrite)
{
    const GroupChatParticipant p = participantWith("mood", "calm");
    EXPECT_FALSE(p.toJson().contains("mood"));
}

TEST(GroupChatParticipant, WrongTypesAreFormatErrors)
{
    struct Case {
        const char *key;
        Json value;
    };
    // 1e300 is a number but fits no int, so range is checked as well as type. Null fails for the
    // required id, though the optional personaId accepts it.
    const Case cases[] = {
        {"enableToolUse", "yes"},   {"order", "3"},      {"kokoroSpeakerId", "3"},
        {"kokoroSpeed", "fast"},    {"personaId", 5},    {"lastResponseId", true},
        {"order", 1e300},           {"displayName", 12}, {"id", nullptr},
        {"modelId", Json::array()},
    };
    for (const Case &c : cases)
        EXPECT_THROW(participantWith(c.key, c.value), JsonFormatError) << c.key << " = " << c.value.dump();
    Json missing = participantJson();
    missing.erase("modelId");
    EXPECT_THROW(GroupChatParticipant::fromJson(missing), JsonFormatError);
    EXPECT_THROW(GroupChatParticipant::fromJson(Json::array()), JsonFormatError);
}

TEST(GroupChatParticipant, CopyWithKeepsIdentityAndClearFlagsWin)
{
    GroupChatParticipant p = participantWith("order", 4);
    p.color = 0xFF112233;
    p.lastResponseId = QStringLiteral("r1");
    EXPECT_EQ(p.copyWith({}), p);

    // The colour is both given and cleared in one call, and the clear flag wins. Order is not
    // mentioned, so it keeps its 4.
    const GroupChatParticipant changed = p.copyWith({.displayName = QStringLiteral("Cat"),
                                                     .color = 0xFF000000,
                                                     .kokoroSpeakerId = 2,
                                                     .clearColor = true,
                                                     .clearLastResponseId = true});
    EXPECT_EQ(changed.id, p.id);
    EXPECT_EQ(changed.order, 4);
    EXPECT_EQ(changed.displayName, QStringLiteral("Cat"));
    EXPECT_EQ(changed.color, std::nullopt);
    EXPECT_EQ(changed.lastResponseId, std::nullopt);
    EXPECT_EQ(changed.kokoroSpeakerId, 2);
}

} // namespace

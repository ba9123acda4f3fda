/*
 * Checks ChatMessage as a value: its JSON form, including messages nested inside messages, the
 * choice between its two image path fields, and copyWith. The tests build on a message with only
 * four fields set, so the remaining fields show how absent values behave.
 */
#include "models/ChatMessage.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

// The timestamp ends in 456 microseconds, so a round trip that kept only milliseconds would fail
// the equality check.
ChatMessage minimal()
{
    return ChatMessage{.id = u"m1"_qs,
                       .content = u"hello"_qs,
                       .role = u"user"_qs,
                       .timestamp = Timestamp::fromMicrosecondsSinceEpoch(1700000000123456)};
}

TEST(ChatMessage, MinimalMessageWritesTwentyKeysSixteenNullAndReadsBackEqual)
{
    const Json json = minimal().toJson();
    ASSERT_EQ(json.size(), 20u);
    int nulls = 0;
    for (const auto &item : json.items())
        nulls += item.value().is_null();
    // The 20 keys less the four fields that minimal() sets: absent values are written as null, not
    // left out.
    EXPECT_EQ(nulls, 16);
    EXPECT_EQ(json.begin().key(), "id");
    EXPECT_EQ((--json.end()).key(), "alternativeIndex");
    EXPECT_EQ(ChatMessage::fromJson(json), minimal());
}

TEST(ChatMessage, AlternativeIndexCutsTheFraction)
{
    Json json = minimal().toJson();
    // The fraction is cut towards zero: -0.5 gives 0, where rounding down would give -1. A whole
    // number stored as a double, such as 2.0, is accepted too.
    for (const auto &[value, expected] : {std::pair{1.7, 1}, std::pair{-0.5, 0}, std::pair{2.0, 2}}) {
        json["alternativeIndex"] = value;
        EXPECT_EQ(ChatMessage::fromJson(json).alternativeIndex, expected) << value;
    }
    json.erase("alternativeIndex");
    EXPECT_FALSE(ChatMessage::fromJson(json).alternativeIndex);
}

TEST(ChatMessage, NestedAlternativesReadToAnyDepth)
{
    // Index 0 is a real value and must not come back as absent.
    ChatMessage inner = minimal().copyWith({.id = u"deep"_qs, .alternativeIndex = 0});
    ChatMessage middle = minimal().copyWith({.id = u"mid"_qs, .alternatives = QList{inner}});
    ChatMessage top = minimal().copyWith({.alternatives = QList{middle}, .alternativeIndex = 1});
    const ChatMessage read = ChatMessage::fromJson(top.toJson());
    EXPECT_EQ(read, top);
    EXPECT_EQ(read.alternatives->first().alternatives->first().id, u"deep"_qs);
}

TEST(ChatMessage, AllGeneratedImagePaths)
{
    struct Case {
        std::optional<QString> single;
        std::optional<QStringList> list;
        QStringList expected;
    };
    // A list with paths wins over the single path, which counts only when the list is empty. An
    // empty single path is no image.
    const Case cases[] = {
        {u"/a.png"_qs, QStringList{}, {u"/a.png"_qs}},
        {u""_qs, QStringList{}, {}},
        {std::nullopt, std::nullopt, {}},
        {u"/a.png"_qs, QStringList{u"/b.png"_qs, u"/c.png"_qs}, {u"/b.png"_qs, u"/c.png"_qs}},
    };
    for (const Case &c : cases) {
        ChatMessage m = minimal();
        m.generatedImagePath = c.single;
        m.generatedImagePaths = c.list;
        EXPECT_EQ(m.allGeneratedImagePaths(), c.expected);
        EXPECT_EQ(m.hasGeneratedImages(), !c.expected.isEmpty());
    }
}

TEST(ChatMessage, CopyWithReplacesButNeverClears)
{
    ChatMessage base = minimal();
    base.model = u"gpt"_qs;
    base.participantId = u"p1"_qs;
    EXPECT_EQ(base.copyWith({}), base);
    // An empty optional keeps the old participant, so copyWith cannot remove a value.
    const ChatMessage copy = base.copyWith({.content = u"edited"_qs, .participantId = std::nullopt});
    EXPECT_EQ(copy.content, u"edited"_qs);
    EXPECT_EQ(copy.participantId, u"p1"_qs);
    EXPECT_EQ(copy.model, u"gpt"_qs);
    EXPECT_EQ(copy.role, base.role);
}

} // namespace

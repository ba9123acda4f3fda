// JSON round trip (toJson + fromJson) of a conversation with 200 messages, the
// shape that exports, backups and home sync write and read.
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

// One generated chat, with the conversation record and its messages held apart because each kind
// is written by its own toJson.
struct Sample {
    ChatConversation conversation;
    QList<ChatMessage> messages;
};

// Gives the same data on every call, as no clock or random source is read. Even positions are user
// questions and odd ones assistant replies; positions 1, 11, 21 and so on also carry an
// alternative. For 200 messages that makes 100 replies, 20 of them with an alternative.
Sample makeSample(int messageCount)
{
    // In microseconds, while the message ids count milliseconds. The step of 1,500,123 leaves
    // digits below the millisecond: message 1 is stamped 1717171701500123.
    const qint64 start = 1717171700000000;
    Sample sample;
    QStringList ids;
    for (int i = 0; i < messageCount; ++i) {
        const bool reply = i % 2 == 1;
        ChatMessage message{
            .id = QString::number(1717171700000 + i),
            .content = QString(u"A message of ordinary length with some **markdown** and `code`. "_qs).repeated(6),
            .role = reply ? u"assistant"_qs : u"user"_qs,
            .timestamp = Timestamp::fromMicrosecondsSinceEpoch(start + qint64(i) * 1500123),
        };
        if (reply) {
            message.model = u"qwen/qwen3-8b"_qs;
            message.stats = MessageStats{.tokens_per_second = 41.7,
                                         .time_to_first_token_seconds = 0.21,
                                         .generation_time = 3.2,
                                         .stop_reason = u"eosFound"_qs,
                                         .input_tokens = 900 + i,
                                         .total_output_tokens = 130};
            if (i % 10 == 1) {
                // Copied before the alternatives are filled in, so the nested message holds none
                // of its own.
                ChatMessage older = message;
                older.alternativeIndex = 0;
                message.alternatives = QList<ChatMessage>{older};
                message.alternativeIndex = 1;
            }
        }
        // The id has to be read before the next line moves the message away.
        ids.append(message.id);
        sample.messages.append(std::move(message));
    }
    // updatedAt is 300 s after the start. Message 199 falls at about 298.5 s, so with up to 200
    // messages no message is newer than its conversation.
    sample.conversation = ChatConversation{
        .id = u"1717171700000"_qs,
        .title = u"Benchmark conversation"_qs,
        .createdAt = Timestamp::fromMicrosecondsSinceEpoch(start),
        .updatedAt = Timestamp::fromMicrosecondsSinceEpoch(start + 300000000),
        .messageIds = ids,
        .settings = JsonObject(Json{{"isGroupChat", false}, {"temperature", 0.7}}),
    };
    return sample;
}

void BM_ConversationRoundTrip(benchmark::State &state)
{
    const Sample sample = makeSample(int(state.range(0)));
    for (auto _ : state) {
        Json document = Json::object();
        document["conversation"] = sample.conversation.toJson();
        // A reference into the document. ordered_json keeps an object's members in a vector, so
        // adding another key from here on could move the array and leave the reference dangling;
        // the conversation is therefore stored first.
        Json &messages = document["messages"] = Json::array();
        for (const ChatMessage &message : sample.messages)
            messages.push_back(message.toJson());

        const ChatConversation conversation = ChatConversation::fromJson(document["conversation"]);
        QList<ChatMessage> read;
        read.reserve(qsizetype(messages.size()));
        for (const Json &message : messages)
            read.append(ChatMessage::fromJson(message));
        benchmark::DoNotOptimize(conversation);
        benchmark::DoNotOptimize(read);
    }
    // Items are messages, so the reported rate is messages per second; the conversation record is
    // not counted.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConversationRoundTrip)->Arg(200)->Unit(benchmark::kMillisecond);

// The same through text, as files and the database's JSON columns carry it.
void BM_ConversationRoundTripText(benchmark::State &state)
{
    const Sample sample = makeSample(int(state.range(0)));
    for (auto _ : state) {
        Json messages = Json::array();
        for (const ChatMessage &message : sample.messages)
            messages.push_back(message.toJson());
        // Without an indent argument the text is compact. Only the message array passes through
        // text here, not the conversation record.
        const std::string text = messages.dump();
        const Json parsed = Json::parse(text);
        QList<ChatMessage> read;
        read.reserve(qsizetype(parsed.size()));
        for (const Json &message : parsed)
            read.append(ChatMessage::fromJson(message));
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConversationRoundTripText)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// A model's reply text through the response parser (reasoning tags, hidden
// tags), and a message list from outside through the message normaliser.

#include "support/FuzzSupport.h"
#include "utils/ChatMessageNormalizer.h"
#include "utils/JsonInput.h"
#include "utils/ResponseParser.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const QString text = Fuzz::text(data, size);
    ResponseParser::parse(text);
    ResponseParser::answerOnly(text);
    ResponseParser::stripHiddenModelTags(text);
    ResponseParser::cleanForTts(text);

    const nlohmann::ordered_json messages = JsonInput::parse(Fuzz::view(data, size), false);
    if (!messages.is_discarded()) {
        try {
            ChatMessageNormalizer::coalesceSystemMessages(messages);
            ChatMessageNormalizer::injectMemoryContext(messages, QStringLiteral("memory"));
        } catch (const std::exception &) {
            // Refusing a malformed list is fine.
        }
    }
    QList<ChatMessageNormalizer::Turn> turns;
    const QStringList parts = text.split(u'\n');
    for (const QString &part : parts)
        turns.append({.content = part.mid(1),
                      .role = part.startsWith(u'u')   ? QStringLiteral("user")
                              : part.startsWith(u'a') ? QStringLiteral("assistant")
                                                      : QStringLiteral("system")});
    ChatMessageNormalizer::strictTurnOrder(turns);
    return 0;
}

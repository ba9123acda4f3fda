// An LM Studio Markdown export as the chat import reads it: any text gives a
// chat of at most the cap's messages, each with a role and some text, none,
// or the refusal of a chat past the cap; never a crash.

#include "services/import/ChatImportService.h"
#include "support/FuzzSupport.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    static ChatImportService service;
    const QString text = Fuzz::text(data, size);
    try {
        const std::optional<ParsedImportChat> chat = service._parseLmStudioMarkdown(text);
        if (!chat) return 0;
        if (chat->messages.isEmpty() || chat->messages.size() > ChatImportService::kMaxMessagesPerChat)
            __builtin_trap();
        for (const ChatMessage &message : chat->messages) {
            if (message.role != u"user" && message.role != u"assistant" && message.role != u"system") __builtin_trap();
            if (message.content.trimmed().isEmpty()) __builtin_trap();
        }
    } catch (const std::runtime_error &) {
    }
    return 0;
}

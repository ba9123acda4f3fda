// A model's answer to a memory extraction request through the answer reader:
// any text gives facts or a refusal (std::runtime_error), never a crash.

#include "services/memory/MemoryExtraction.h"
#include "support/FuzzSupport.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const QString text = Fuzz::text(data, size);
    try {
        const QList<MemoryExtraction::Fact> facts = MemoryExtraction::parseAnswer(text);
        if (facts.size() > MemoryExtraction::kMaxFacts) __builtin_trap();
        for (const MemoryExtraction::Fact &fact : facts) {
            if (fact.fact.isEmpty() || fact.category.isEmpty()) __builtin_trap();
        }
    } catch (const std::runtime_error &) {
        // Refusing an answer is fine.
    }
    MemoryExtraction::stripArtifacts(text);
    MemoryExtraction::looksLikePromptOrPersonaText(text);
    return 0;
}

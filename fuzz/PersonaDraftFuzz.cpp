// A model's answer to the persona generator: any text gives a complete draft
// (name, prompt, gender, bio, pack) or one of the generator's refusals.

#include "providers/personas/PersonaGeneratorService.h"
#include "support/FuzzSupport.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const QString text = Fuzz::text(data, size);
    try {
        const GeneratedPersonaDraft draft = PersonaGeneratorService::_parseDraft(text, QStringLiteral("a pilot"));
        if (draft.name.isEmpty() || draft.systemPrompt.isEmpty() || draft.shortBio.isEmpty()) __builtin_trap();
        if (draft.gender != QLatin1String("male") && draft.gender != QLatin1String("female")) __builtin_trap();
    } catch (const PersonaGeneratorService::Error &) {
    }
    try {
        PersonaGeneratorService::_extractJsonMap(text);
    } catch (const PersonaGeneratorService::Error &) {
    }
    PersonaGeneratorService::_looksLikeBackendError(text);
    return 0;
}

// A picked character-card file: the first byte picks the file name (.png,
// .json or .charx), the rest are its bytes. Any input gives a card with a name
// or a refusal (a sentence or a JSON syntax error), never a crash; the persona
// prompt of a card is built as the import does.

#include "support/FuzzSupport.h"
#include "utils/CharacterCard.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    if (size == 0) return 0;
    static const QString names[] = {QStringLiteral("card.png"), QStringLiteral("card.json"),
                                    QStringLiteral("card.charx")};
    const QString &name = names[data[0] % 3];
    const QByteArray bytes = Fuzz::bytes(data + 1, size - 1).toByteArray();
    try {
        const CharacterCard card = parseCharacterCardFile(name, bytes);
        if (card.name.isEmpty()) __builtin_trap();
        buildPersonaPromptFromCard(card, QStringLiteral("{{char}} \\1 $0"));
    } catch (const CharacterCardException &) {
    } catch (const nlohmann::ordered_json::exception &) {
    }
    readPngCardJson(bytes);
    return 0;
}

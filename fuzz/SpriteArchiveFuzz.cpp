// The zip walk of a sprite import: any bytes give a bounded, sorted list of
// visible entries or a refusal, never a crash.

#include "support/FuzzSupport.h"
#include "utils/CharacterCard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    try {
        const auto files = readSpriteArchive(Fuzz::bytes(data, size).toByteArray());
        qint64 total = 0;
        for (qsizetype i = 0; i < files.size(); ++i) {
            total += files.at(i).second.size();
            if (i > 0 && files.at(i - 1).first > files.at(i).first) __builtin_trap();
            if (files.at(i).first.startsWith(QLatin1Char('.'))) __builtin_trap();
        }
        if (total > CharacterCardLimits::kMaxZipTotalBytes) __builtin_trap();
    } catch (const CharacterCardException &) {
    }
    return 0;
}

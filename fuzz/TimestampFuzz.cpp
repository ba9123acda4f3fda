// Date-time texts as records and servers carry them, and millisecond times as
// stored rows carry them: no overflow, and whatever is accepted writes back to
// a text that reads as the same instant.

#include "support/FuzzSupport.h"
#include "utils/Timestamp.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    if (const std::optional<Timestamp> time = Timestamp::fromIso8601(Fuzz::text(data, size))) {
        const std::optional<Timestamp> again = Timestamp::fromIso8601(time->toIso8601());
        if (!again || (time->isUtc() && *again != *time)) std::abort();
    }
    if (size >= sizeof(qint64)) {
        qint64 millis = 0;
        std::memcpy(&millis, data, sizeof millis);
        if (const std::optional<Timestamp> time = Timestamp::fromMillisecondsChecked(millis, true)) {
            const std::optional<Timestamp> again = Timestamp::fromIso8601(time->toIso8601());
            if (!again || *again != *time) std::abort();
        }
    }
    return 0;
}

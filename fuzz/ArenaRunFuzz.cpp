// A stored arena run as the history reads it. Reading either gives a run or
// fails with JsonFormatError; a run that was read writes a map that reads
// back to the same map, and scoring it never fails.

#include "services/arena/ArenaRun.h"
#include "services/arena/ArenaScoring.h"
#include "support/FuzzSupport.h"
#include "utils/JsonFormatError.h"
#include "utils/JsonInput.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    using json = nlohmann::ordered_json;
    const json value = JsonInput::parse<json>(Fuzz::view(data, size), false);
    if (value.is_discarded()) return 0;
    const Timestamp now = Timestamp::fromMillisecondsSinceEpoch(1700000000000);
    ArenaRun run;
    try {
        run = ArenaRun::fromJson(value, now);
    } catch (const JsonFormatError &) {
        return 0;
    }
    const json written = run.toJson();
    try {
        if (ArenaRun::fromJson(written, now).toJson() != written) std::abort();
    } catch (const JsonFormatError &) {
        std::abort();
    }
    const ArenaScoreboard board = ArenaScoring::score(run.results);
    if (board.ranking.size() != run.results.size()) std::abort();
    return 0;
}

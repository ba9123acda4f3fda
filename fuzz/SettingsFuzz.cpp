// The settings document as read from disk or a synced copy.

#include "models/AppSettings.h"
#include "support/FuzzSupport.h"
#include "utils/JsonInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const nlohmann::ordered_json doc = JsonInput::parse(Fuzz::view(data, size), false);
    if (doc.is_discarded()) return 0;
    try {
        const AppSettings settings = AppSettings::fromJson(doc);
        AppSettings::fromJson(settings.toJson());
    } catch (const std::exception &) {
        // A refused document is fine; a crash or a wrong number is not.
    }
    return 0;
}

// Model-list replies of the servers (LM Studio's native and OpenAI-style lists).

#include "models/LMStudioModel.h"
#include "support/FuzzSupport.h"
#include "utils/JsonInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const nlohmann::ordered_json payload = JsonInput::parse(Fuzz::view(data, size), false);
    if (payload.is_discarded()) return 0;
    try {
        for (const LMStudioModel &model : LMStudioModel::parseListResponse(payload))
            (void)model;
        LMStudioModel::parseReasoningAllowedOptions(payload);
        LMStudioModel::_parseReasoningCapability(payload);
    } catch (const std::exception &) {
        // A refused list is fine.
    }
    return 0;
}

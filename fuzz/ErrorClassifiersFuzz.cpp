// A refused request's body or a stored error text through every classifier
// that reads server errors: as text, and decoded as JSON when it is JSON.

#include "models/ChatStreamChunk.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "support/FuzzSupport.h"
#include "utils/ConnectHostError.h"
#include "utils/ContextWindowError.h"
#include "utils/DroppedRequestBodyError.h"
#include "utils/ErrorText.h"
#include "utils/HostInferenceError.h"
#include "utils/LmsMcpError.h"
#include "utils/LocalhostConnectionError.h"
#include "utils/ModelNotFoundError.h"
#include "utils/NetworkPreflightError.h"
#include "utils/OutputTokenLimitError.h"
#include "utils/ServerUnreachableError.h"

#include <nlohmann/json.hpp>

namespace
{

// Feeds one fuzz input to the error classifiers, first as plain text and then as decoded JSON, so
// each has to cope with a bare string as well as with whatever shape a server body decodes to.
// Results are dropped because no verdict is checked: a run fails only by crashing or by an
// exception, which nothing here catches.
void classifyErrorValue(const nlohmann::ordered_json &error)
{
    ModelNotFoundError::matches(error);
    ContextWindowError::matches(error);
    OutputTokenLimitError::matches(error);
    ServerUnreachableError::matches(error);
    ConnectHostError::matches(error);
    DroppedRequestBodyError::matches(error);
    HostInferenceError::matches(error);
    LmsMcpError::matches(error);
    LocalhostConnectionError::matches(error, QStringLiteral("http://127.0.0.1:1234"));
    NetworkPreflightError::parse(error);
    LMStudioService::isContextOverflowError(error);
    LMStudioService::contextOverflowTokens(error);
    LMStudioService::contextOverflowUserMessage(error);
    LMStudioService::isStreamClosedAfterStart(error);
    LMStudioService::isStalePreviousResponseId(error);
    LMStudioService::_exactLmStudioErrorText(&error);
    // The abort check needs a chunk, so it runs only for values that yield one.
    if (const auto chunk = LMStudioService::errorChunkFromV1Json(error, std::nullopt)) {
        LMStudioService::_v1ErrorAbortsStream(*chunk);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const QString body = Fuzz::text(data, size);
    LMStudioService::modelNotFoundErrorFromHttpBody(body);
    LMStudioService::stalePreviousResponseErrorFromHttpBody(body);
    OllamaService::_parseError(body, 400);
    // Wraps the raw text as a JSON string without parsing it: the body {"error":1} arrives here as
    // an 11-character string, and an empty body as an empty string.
    classifyErrorValue(nlohmann::ordered_json(body.toStdString()));
    // When decoding gives no value, the text pass above is the only one.
    if (const std::optional<nlohmann::ordered_json> decoded = ErrorText::decode(body)) {
        classifyErrorValue(*decoded);
    }
    return 0;
}

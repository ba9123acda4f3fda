// One line of a phone's request channel as the USB bridge and the relay client
// read it: the bounded JSON reader, the request message made of it, its id,
// and the token read from the line's first bytes alone. Nothing here may walk
// a structure the reader did not bound, and the message's id is the one the
// frames will carry.

#include "desktop/homehost/proxy/HostFrames.h"
#include "utils/HostFrameText.h"
#include "utils/JsonInput.h"

#include "support/FuzzSupport.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line = Fuzz::view(data, size);
    // The first bytes may be all that has come of a long line.
    (void)hostRequestTokenInPrefix(Fuzz::bytes(data, size).first(qsizetype(std::min<std::size_t>(size, 4096))));
    const nlohmann::ordered_json message = JsonInput::parse(line, false);
    if (message.is_discarded() || !message.is_object()) return 0;
    const std::optional<QString> id = hostMessageIdOf(message);
    const std::optional<HostRequestMessage> request = HostRequestMessage::fromJson(message);
    if (id.has_value() != request.has_value()) std::abort();
    if (request && request->id != *id) std::abort();
    if (request && !request->path.startsWith(QLatin1Char('/'))) std::abort();
    return 0;
}

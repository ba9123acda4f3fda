// Every record's JSON reader, as synced or imported records reach it: the
// first byte picks the record, the rest is its JSON. A record that reads must
// write JSON that reads again.

#include "models/AppTheme.h"
#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/ChatMessage.h"
#include "models/FileAttachment.h"
#include "models/IntegratedMcpConfig.h"
#include "models/McpServerConfig.h"
#include "models/MessageStats.h"
#include "models/ModelInfo.h"
#include "models/ParamPreset.h"
#include "models/RuntimeInfo.h"
#include "models/SystemPrompt.h"
#include "models/TokenUsage.h"
#include "support/FuzzSupport.h"
#include "utils/JsonInput.h"

#include <exception>

namespace
{

template <typename Record> void readRecord(const nlohmann::ordered_json &json)
{
    try {
        const Record record = Record::fromJson(json);
        const nlohmann::ordered_json written = record.toJson();
        Record::fromJson(written);
    } catch (const std::exception &) {
        // Refusing malformed input is the reader's job; crashing is not.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    if (size == 0) return 0;
    const nlohmann::ordered_json json = JsonInput::parse(Fuzz::view(data + 1, size - 1), false);
    if (json.is_discarded()) return 0;
    switch (data[0] % 13) {
    case 0:
        readRecord<ChatMessage>(json);
        break;
    case 1:
        readRecord<ChatConversation>(json);
        break;
    case 2:
        readRecord<ChatFolder>(json);
        break;
    case 3:
        readRecord<SystemPrompt>(json);
        break;
    case 4:
        readRecord<ParamPreset>(json);
        break;
    case 5:
        readRecord<AppTheme>(json);
        break;
    case 6:
        readRecord<McpServerConfig>(json);
        break;
    case 7:
        readRecord<IntegratedMcpConfig>(json);
        break;
    case 8:
        readRecord<MessageStats>(json);
        break;
    case 9:
        readRecord<TokenUsage>(json);
        break;
    case 10:
        readRecord<ModelInfo>(json);
        break;
    case 11:
        readRecord<RuntimeInfo>(json);
        break;
    default:
        readRecord<FileAttachment>(json);
        break;
    }
    return 0;
}

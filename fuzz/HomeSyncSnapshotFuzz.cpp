// A peer's sync body, as the host's route and a device's pass read it: a
// snapshot that reads must write JSON that reads again, merge with this side's
// and plan its file paths without crashing.

#include "services/homesync/HomeSyncFiles.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncSnapshot.h"
#include "support/FuzzSupport.h"
#include "utils/JsonInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const nlohmann::ordered_json json = JsonInput::parse(Fuzz::view(data, size), false);
    if (json.is_discarded() || !json.is_object()) return 0;
    try {
        const HomeSyncSnapshot peer = HomeSyncSnapshot::fromJson(json);
        const HomeSyncSnapshot again = HomeSyncSnapshot::fromJson(peer.toJson());
        const HomeSyncSnapshot merged = HomeSyncMerge::merge(again, peer);
        merged.toJson();
        for (const HomeSyncFile &file : peer.files)
            HomeSyncFiles::sanitize(file.path);
        for (const HomeSyncConversation &entry : peer.conversations)
            HomeSyncFiles::referencedPaths(entry.messages, QStringLiteral("/docs"));
        for (const HomeSyncPersona &persona : merged.personas)
            HomeSyncMerge::withoutDeletedMemories(persona, merged.deletedMemories);
    } catch (const std::exception &) {
        // Refusing a malformed snapshot is the reader's job; crashing is not.
    }
    return 0;
}

// A group chat's "participants" value as a chat's settings may hold it after a
// sync or an import: the list must read or fail with a format error, a list
// that reads must write JSON that reads to the same list, and the names it
// holds must be safe in the mention and label rules (they go into patterns).
#include "models/ChatMessage.h"
#include "models/GroupChatParticipant.h"
#include "providers/chat/group/GroupChatTurns.h"
#include "support/FuzzSupport.h"
#include "utils/JsonFormatError.h"
#include "utils/JsonInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    const nlohmann::ordered_json json = JsonInput::parse(Fuzz::view(data, size), false);
    if (json.is_discarded()) return 0;
    // The screens' tolerant read never fails.
    const QList<GroupChatParticipant> shown = GroupChatParticipant::readableFromJson(json);
    QList<GroupChatParticipant> list;
    try {
        list = GroupChatParticipant::listFromJson(json);
    } catch (const JsonFormatError &) {
        return 0;
    }
    if (list.size() > shown.size()) std::abort();
    if (GroupChatParticipant::listFromJson(GroupChatParticipant::listToJson(list)) != list) std::abort();
    QString text;
    for (const GroupChatParticipant &p : list)
        text += QStringLiteral("@") + p.displayName + QStringLiteral(" [") + p.displayName + QStringLiteral("] ");
    const QStringList mentioned = GroupChatTurns::parseMentions(text, list, true);
    for (const QString &id : mentioned) {
        bool known = false;
        for (const GroupChatParticipant &p : list)
            known = known || p.id == id;
        if (!known) std::abort();
    }
    for (const GroupChatParticipant &p : list) {
        const QString label = QStringLiteral("[") + p.displayName + QStringLiteral("]: rest");
        const QString stripped = GroupChatTurns::stripOwnNamePrefix(label, p.displayName);
        if (!p.displayName.trimmed().isEmpty() && p.displayName.trimmed() == p.displayName && stripped != "rest")
            std::abort();
    }
    return 0;
}

// The memory block a request carries: whether memory applies to the open
// chat, which persona's view of it, and the text from the store.
#include "providers/chat/ChatMemory.h"

#include "providers/chat/OpenChat.h"

#include "providers/chat/ChatSettingsKeys.h"
#include "services/memory/PersonaMemoryService.h"

// Decides whether stored memories go along with a request and builds the text that carries them.
// The chat's own switch and the persona's sharing flag can each end the work before the store is
// loaded; a group chat skips the persona check. Persona lookups all go through memoryPersona, so
// an empty or unknown id acts as no persona: sharing allowed, no category list, global write
// scope.
bool ChatMemory::chatMemoryEnabled() const
{
    return chatMemoryEnabled(m_open.conversation());
}

bool ChatMemory::chatMemoryEnabled(const std::optional<ChatConversation> &conversation)
{
    // With no chat, or no stored value, memory counts as on; it takes a stored false to turn it
    // off.
    if (!conversation) return true;
    return ChatSettingsKeys::boolValue(conversation->settings.json(), ChatSettingsKeys::memoryEnabled).value_or(true);
}

std::optional<SystemPrompt> ChatMemory::memoryPersona(const AppSettings &settings,
                                                      const std::optional<QString> &personaId) const
{
    // An absent id falls back to the selected persona, but a present, empty id does not: it ends
    // in nullopt below.
    const std::optional<QString> id = personaId ? personaId : settings.selectedSystemPromptId;
    if (!id || id->isEmpty() || !settings.savedSystemPrompts) return std::nullopt;
    for (const SystemPrompt &persona : *settings.savedSystemPrompts) {
        if (persona.id == *id) return persona;
    }
    return std::nullopt;
}

bool ChatMemory::personaAllowsMemoryShare(const AppSettings &settings, const std::optional<QString> &personaId) const
{
    const std::optional<SystemPrompt> persona = memoryPersona(settings, personaId);
    return !persona || persona->shareMemories;
}

std::optional<QStringList> ChatMemory::memoryCategoriesForPersona(const AppSettings &settings,
                                                                  const std::optional<QString> &personaId) const
{
    const std::optional<SystemPrompt> persona = memoryPersona(settings, personaId);
    if (!persona) return std::nullopt;
    return persona->sharedMemoryCategories;
}

MemoryScope ChatMemory::memoryWriteScopeFor(const AppSettings &settings) const
{
    const std::optional<SystemPrompt> persona = memoryPersona(settings);
    return persona ? persona->memoryWriteScope : MemoryScope::global;
}

QCoro::Task<std::optional<QString>> ChatMemory::buildMemoryContextForChat(AppSettings settings,
                                                                          std::optional<ChatConversation> conversation)
{
    if (!chatMemoryEnabled(conversation)) co_return std::nullopt;
    const bool group = conversation && conversation->isGroupChat();
    const std::optional<QString> personaId = group ? std::nullopt : settings.selectedSystemPromptId;
    if (!group && !personaAllowsMemoryShare(settings, personaId)) co_return std::nullopt;
    // Taken before the await, because this object may be gone when load() returns; the members
    // must not be touched until the token is checked.
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    PersonaMemoryService &personaMemory = PersonaMemoryService::instance();
    co_await personaMemory.load();
    if (alive.expired()) co_return std::nullopt;
    // The group test is needed again here: passing an absent id to memoryPersona would bring back
    // the selected persona.
    const std::optional<SystemPrompt> persona = group ? std::nullopt : memoryPersona(settings, personaId);
    // The third argument is true for a persona with lore scope, and false for global scope or no
    // persona.
    const QString block = MemoryService::instance().buildMemoryContext(
        group ? std::nullopt : memoryCategoriesForPersona(settings, personaId), personaMemory.enabled(),
        persona && persona->memoryWriteScope != MemoryScope::global, personaId,
        persona ? std::optional<QString>(persona->name) : std::nullopt);
    if (block.isEmpty()) co_return std::nullopt;
    qInfo().noquote() << QStringLiteral("🧠 Memory block of %1 characters goes with the request").arg(block.size());
    co_return block;
}

/*
 * Stores a flipped composer switch in two places: the global settings, then the open chat's own
 * settings. Each tool edits a copy of the global settings and collects the matching per-chat keys,
 * and the shared end of the coroutine saves both. Thinking leaves early because it touches only
 * the chat. An unknown tool changes nothing.
 */
#include "screens/chat/ChatToolSwitches.h"

#include "models/AppSettings.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatReasoningToggle.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/settings/SettingsProvider.h"
#include "widgets/composer/ComposerTools.h"

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

ChatToolSwitches::ChatToolSwitches(QObject *parent) : QObject(parent) {}

void ChatToolSwitches::apply(const QString &tool, bool value, const QString &target)
{
    applyAsync(tool, value, target);
}

QCoro::Task<void> ChatToolSwitches::applyAsync(QString tool, bool value, QString target)
{
    QPointer<ChatToolSwitches> self(this);
    if (!m_settings) co_return;
    AppSettings global = m_settings->settings();
    nlohmann::ordered_json perChat = nlohmann::ordered_json::object();
    if (tool == u"think") {
        // Thinking is the chat's own switch; the global default stays. The
        // chosen value is stored (not a flip), so a second tap that arrives
        // before the chips caught up asks for the same state again.
        if (!m_chat || !m_chat->currentConversation() || !m_chat->reasoningToggle().canToggle(global)) co_return;
        const nlohmann::ordered_json updated = ChatReasoningToggle::applyToChatSettings(
            m_chat->currentConversation()->settings.json(), true, value, global.reasoning != QLatin1String("off"));
        co_await m_chat->updateChatSettings(updated);
        co_return;
    }
    // Both web search tools write the same two keys. Turning "proSearch" on gives search without
    // the SearXNG preference, turning "searxng" on sets both, and turning either off clears both.
    if (tool == u"proSearch" || tool == u"searxng") {
        const bool searxng = tool == u"searxng" && value;
        global.enableWebSearch = value;
        global.preferSearxng = searxng;
        perChat[std::string(ChatSettingsKeys::enableWebSearch)] = value;
        perChat[std::string(ChatSettingsKeys::preferSearxng)] = searxng;
    } else if (tool == u"codeSandbox") {
        global.enableCodeSandbox = value;
        // Switching the sandbox on also enables tool use globally; switching it off leaves tool
        // use as it is.
        if (value) global.enableToolUse = true;
        perChat[std::string(ChatSettingsKeys::enableCodeSandbox)] = value;
    } else if (tool == u"server") {
        // The label in target is toggled and value is not used.
        global.activeMcpServerLabels = ComposerTools::toggledServerLabels(global, target);
        // Stays null when there is no list at all, which keeps that case distinct from an empty
        // array, where a list exists but names no server.
        nlohmann::ordered_json labels = nullptr;
        if (global.activeMcpServerLabels) {
            labels = nlohmann::ordered_json::array();
            for (const QString &label : *global.activeMcpServerLabels)
                labels.push_back(label.toStdString());
        }
        perChat[std::string(ChatSettingsKeys::activeMcpServerLabels)] = labels;
    } else if (tool == u"integrated") {
        if (!global.integratedMcps) co_return;
        for (IntegratedMcpConfig &mcp : *global.integratedMcps) {
            // Flips the stored state and ignores value, so applying the same name twice brings it
            // back.
            if (mcp.name == target) mcp.enabled = !mcp.enabled;
        }
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (const IntegratedMcpConfig &mcp : global.activeIntegratedMcps())
            names.push_back(mcp.name.toStdString());
        perChat[std::string(ChatSettingsKeys::activeIntegratedNames)] = names;
    } else {
        co_return;
    }
    co_await m_settings->updateSettings(global);
    // The wait may have outlived this object, the chat provider or the open conversation, so all
    // three are tested again.
    if (!self || !m_chat || !m_chat->currentConversation()) co_return;
    // Read after the wait, so that the merge starts from the chat's current settings; only the
    // collected keys are overwritten and the rest are kept.
    nlohmann::ordered_json settings = m_chat->currentConversation()->settings.json();
    // Indexing a JSON array or number by a string key would throw, so anything but an object is
    // replaced by an empty one.
    if (!settings.is_object()) settings = nlohmann::ordered_json::object();
    for (auto it = perChat.begin(); it != perChat.end(); ++it)
        settings[it.key()] = it.value();
    co_await m_chat->updateChatSettings(settings);
}

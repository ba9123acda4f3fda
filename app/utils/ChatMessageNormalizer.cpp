/*
 * Rewrites message lists so that all system text ends up in one leading entry. The JSON functions
 * work on messages bound for a server, and the memory step runs the merging step first, so it has
 * at most one system message to extend. The turn list gets a stricter pass that also joins
 * neighbours of the same role and fills gaps with a single space. Inputs are left untouched; every
 * function returns a new value.
 */
#include "ChatMessageNormalizer.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Missing or null content reads as empty text. Structured content, such as a list of parts, is
// kept as its JSON text, so it still counts as non-empty.
QString contentText(const json &message)
{
    const auto it = message.find("content");
    if (it == message.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    return QString::fromStdString(it->dump());
}

bool isSystem(const json &message)
{
    const auto it = message.find("role");
    return it != message.end() && it->is_string() && it->get<std::string>() == "system";
}

} // namespace

json ChatMessageNormalizer::coalesceSystemMessages(const json &messages)
{
    if (!messages.is_array() || messages.empty()) {
        return messages;
    }
    QStringList systemTexts;
    json out = json::array();
    for (const auto &message : messages) {
        if (message.is_object() && isSystem(message)) {
            const QString text = contentText(message).trimmed();
            if (!text.isEmpty()) {
                systemTexts.append(text);
            }
            // Blank system messages are dropped here too, so a list with nothing but those comes
            // back as an empty array.
            continue;
        }
        out.push_back(message);
    }
    if (systemTexts.isEmpty()) {
        return out;
    }
    json result = json::array();
    result.push_back(json{{"role", "system"}, {"content", systemTexts.join(QStringLiteral("\n\n")).toStdString()}});
    for (auto &message : out) {
        result.push_back(std::move(message));
    }
    return result;
}

json ChatMessageNormalizer::injectMemoryContext(const json &messages, const std::optional<QString> &memory)
{
    const QString m = memory.value_or(QString()).trimmed();
    json result = coalesceSystemMessages(messages);
    if (m.isEmpty()) {
        return result;
    }
    // Coalescing hands a non-array back unchanged, so the memory text then starts a new list.
    if (!result.is_array()) {
        result = json::array();
    }
    // After coalescing, a system message can only stand at the front, so no other position needs a
    // look.
    if (!result.empty() && result.front().is_object() && isSystem(result.front())) {
        const QString existing = contentText(result.front());
        const QString merged = existing.isEmpty() ? m : existing + QStringLiteral("\n\n") + m;
        result.front() = json{{"role", "system"}, {"content", merged.toStdString()}};
        return result;
    }
    result.insert(result.begin(), json{{"role", "system"}, {"content", m.toStdString()}});
    return result;
}

QList<ChatMessageNormalizer::Turn> ChatMessageNormalizer::strictTurnOrder(const QList<Turn> &turns)
{
    QStringList systemTexts;
    QList<Turn> out;
    const auto pushTurn = [&out](const QString &role, const QString &text) {
        if (text.isEmpty()) {
            return;
        }
        QString merged = text;
        // Joining with the last turn keeps roles alternating: user "a" then user "b" becomes one
        // user turn "a\n\nb".
        if (!out.isEmpty() && out.last().role == role) {
            merged = out.takeLast().content + QStringLiteral("\n\n") + text;
        }
        out.append(Turn{merged, role});
    };

    for (qsizetype i = 0; i < turns.size(); ++i) {
        const Turn &turn = turns[i];
        QString t = turn.content.trimmed();
        if (t.isEmpty()) {
            // The list must still end with a user turn for the engine to answer.
            if (i == turns.size() - 1 && turn.role == QLatin1String("user")) {
                // A single space is not empty, so it passes the check in pushTurn, while a blank
                // turn anywhere else is skipped.
                t = QStringLiteral(" ");
            } else {
                continue;
            }
        }
        if (turn.role == QLatin1String("system")) {
            systemTexts.append(t);
            continue;
        }
        QString role = turn.role;
        if (role == QLatin1String("model")) {
            role = QStringLiteral("assistant");
        } else if (role != QLatin1String("user") && role != QLatin1String("assistant")) {
            // A turn with an unknown role joins an assistant turn before it; after a user turn, or
            // at the start, it counts as user text.
            role = (!out.isEmpty() && out.last().role == QLatin1String("assistant")) ? QStringLiteral("assistant")
                                                                                     : QStringLiteral("user");
        }
        pushTurn(role, t);
    }
    // This must come before the system turn is prepended, since that turn would then be first and
    // hide a leading assistant turn.
    if (!out.isEmpty() && out.first().role == QLatin1String("assistant")) {
        out.prepend(Turn{QStringLiteral(" "), QStringLiteral("user")});
    }
    if (!systemTexts.isEmpty()) {
        out.prepend(Turn{systemTexts.join(QStringLiteral("\n\n")), QStringLiteral("system")});
    }
    return out;
}

bool ChatMessageNormalizer::isSystemMessageOrderError(const QString &error)
{
    const QString m = error.toLower();
    return m.contains(QLatin1String("system message must be at the beginning")) ||
           (m.contains(QLatin1String("unable to generate parser")) && m.contains(QLatin1String("system message")));
}

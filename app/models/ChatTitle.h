#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct ChatConversation;

// Title and label helpers of the chat engine: where a title came from
// ("titleSource" in the chat's settings), which titles are placeholders,
// greetings or junk, the provisional title cut from the user's message, the
// cleaning of a model's title reply, and the rows' generated titles.
class ChatTitle
{
public:
    ChatTitle() = delete;

    // The text without its hidden model tags, every run of white space made one
    // space, trimmed. Pure; never fails.
    static QString displayLabel(const QString &text);
    // A title as stored and shown: the display label without Markdown marks
    // (the label itself when nothing but marks is left).
    static QString titleLabel(const QString &text);

    static std::optional<QString> sourceOf(const nlohmann::ordered_json &settings);
    static nlohmann::ordered_json withSource(const nlohmann::ordered_json &settings, const QString &source);
    static bool isLocked(const nlohmann::ordered_json &settings);
    static bool isJunk(const QString &title);
    static bool isPlaceholder(const QString &title);
    static bool isGreetingTitle(const QString &title);
    static bool isTrivialSeed(const QString &text);
    static bool looksLikeMessageFallback(const QString &title);
    static QString fallbackFromUserMessage(const QString &text);
    // True for the English default a new chat is stored with ("New Chat"): it
    // stays stored as it is and is shown through the catalogue.
    static bool isStoredDefault(const QString &title);
    static bool isProvisional(const QString &title, const QString &seed, const nlohmann::ordered_json &settings);
    static QString firstSubstantialSeed(const QStringList &userTexts, const QString &fallback);
    static int _rank(const ChatConversation &conversation);
    // The merged copy of one conversation held twice (home sync).
    static ChatConversation preferStableTitle(const ChatConversation &older, const ChatConversation &newer);

    // A model's title reply made one clean line of at most 80 characters and 12 words.
    static std::optional<QString> sanitizeGenerated(const QString &raw);
    // A title named in reasoning text (a quoted phrase, or "call it ...").
    static std::optional<QString> candidateFromReasoning(const QString &reasoning);
    // A conversation's preview as the home list shows it: its answer, without Markdown marks.
    static QString homeSnippet(const QString &text);
    static bool isGeneratedTitle(const QString &title);
    // What a row shows of one stored title: its snippet when it is a generated
    // title, else "".
    static QString titleSnippet(const QString &title);
    // The generated title a conversation row shows; a branch falls back to its parent's.
    static QString generatedTitle(const ChatConversation &conversation,
                                  const QHash<QString, ChatConversation> &conversationsById);
};

/*
 * Checks how failures become the text shown to the user: advice for a context overflow, the size
 * of attached images that may have caused it, and the message for a server that can't be reached.
 * The overflow and set-up tests hand a failure as JSON to the provider's errors() and read back
 * error() and errorDetail(). The image sizes and the connection messages are also checked directly
 * through ChatImagePayload and ChatErrorLines. Images are built to an exact base64 length, as the
 * results depend on single bytes.
 */
#include "ChatProviderFixture.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "services/composer/ChatImagePayload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

using json = nlohmann::ordered_json;

namespace
{

// The length covers the payload including the tail, but not the 22 characters of the prefix. The
// tail takes the place of the last characters, so padding can be set without changing the length;
// it must not be longer than the length.
QString dataUrlOfBase64Length(qsizetype length, const QString &tail = QString())
{
    return QStringLiteral("data:image/png;base64,") + QString(length - tail.size(), QLatin1Char('A')) + tail;
}

// Passing nullopt makes a message without any image list, which is different from an empty list.
ChatMessage userMessage(const QString &id, std::optional<QStringList> images)
{
    return ChatMessage{
        .id = id, .content = QStringLiteral("look"), .role = QStringLiteral("user"), .imageUrls = std::move(images)};
}

// Begins with a space because it is joined directly to the sentence before it, with or without the
// image cause in between.
const QString kEnding = QStringLiteral(" Increase context length, compact the chat, or use Roll / Cut middle.");
// 800,000 base64 characters decode to 600,000 bytes, shown as 586 KB.
const QString kLargeCause =
    QStringLiteral(" A large attached image (586 KB) is the likely cause \u2014 try a smaller photo.");

TEST(ChatErrorPresentation, ContextOverflowTable)
{
    const json overflowMap = {
        {"error", {{"type", "exceed_context_size_error"}, {"n_prompt_tokens", 9000}, {"n_ctx", 4096}}}};
    // Carries the overflow type as well as the sign of a closed stream. The closed stream has to
    // win, so this failure must be declined.
    const json closedAfterStart = {{"error_type", "exceed_context_size_error"}, {"stream_closed_after_start", true}};
    struct Case {
        const char *name;
        json error;
        bool withLargeImage;
        // The expected text doubles as the expected return value: a row without text means that
        // the method returns false and changes nothing.
        std::optional<QString> expected; // none: declined
    };
    // Counts appear in the advice only if the failure has them; plain text gets the general
    // sentence. A large photo adds its sentence to an overflow but never turns another failure
    // into one.
    const std::vector<Case> cases = {
        {"overflow map names both counts", overflowMap, false,
         QStringLiteral("Context ran out. This prompt is 9000 tokens but the loaded window is only 4096.") + kEnding},
        {"overflow map with a large photo names it", overflowMap, true,
         QStringLiteral("Context ran out. This prompt is 9000 tokens but the loaded window is only 4096.") +
             kLargeCause + kEnding},
        {"overflow text without counts", json("Exception: the request exceeds the available context size"), false,
         QStringLiteral("Context ran out. This prompt is larger than the loaded window.") + kEnding},
        {"overflow text with a large photo", json("the request exceeds the available context size"), true,
         QStringLiteral("Context ran out. This prompt is larger than the loaded window.") + kLargeCause + kEnding},
        {"stream closed after start is left to its own path", closedAfterStart, false, std::nullopt},
        {"stream closed after start, also with a photo", json({{"type", "stream_closed_after_chat_start"}}), true,
         std::nullopt},
        {"an unrelated failure", json("Connection refused"), false, std::nullopt},
        {"an unrelated failure with a photo", json({{"error", "model not loaded"}}), true, std::nullopt},
        {"no error at all", json(), false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new provider for each row, so no error or message is carried over.
        ChatProvider provider;
        QList<ChatMessage> messages{userMessage(QStringLiteral("u1"), std::nullopt)};
        if (c.withLargeImage) {
            // The photo sits in an earlier user message; the newest has none.
            messages.prepend(userMessage(QStringLiteral("u0"), QStringList{dataUrlOfBase64Length(800'000)}));
        }
        provider.openChat().setMessages(messages);
        // Known values are set first, so that a declined failure can be told apart from one that
        // clears or replaces the error.
        provider.openChat().setError(QStringLiteral("before"));
        provider.openChat().setErrorDetail(QStringLiteral("before detail"));
        const bool taken = provider.errors().setContextOverflowError(c.error);
        EXPECT_EQ(taken, c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(provider.error(), *c.expected);
            // The detail is the failure as it came, not the advice.
            EXPECT_EQ(provider.errorDetail(), c.error.is_string() ? QString::fromStdString(c.error.get<std::string>())
                                                                  : QString::fromStdString(c.error.dump()));
        } else {
            // A declined failure must leave both texts untouched, as another handler may still
            // have to deal with it.
            EXPECT_EQ(provider.error(), QStringLiteral("before"));
            EXPECT_EQ(provider.errorDetail(), QStringLiteral("before detail"));
        }
    }
}

TEST(ChatErrorPresentation, LargeImageBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The content is not a real image. For a file only the length on disk counts, and nothing is
    // decoded.
    const QString bigFile = dir.filePath(QStringLiteral("photo.jpg"));
    {
        // The inner block closes the file, which writes out its buffer, before the size is asked
        // for.
        QFile f(bigFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(600'000, 'x'));
    }
    // The limit is 524,288 bytes and belongs to the large side. 699,052 / 4 * 3 = 524,289; two
    // padding signs leave 524,287 and give no result, one leaves 524,288 and is reported. Counting
    // the four line breaks as payload would add 3 bytes and wrongly pass the limit. Two images of
    // 300,000 bytes are each below it, but their sum of 600,000 is compared.
    struct Case {
        const char *name;
        std::optional<QStringList> urls;
        std::optional<qint64> expected;
    };
    // 699,052 base64 characters hold 524,289 bytes less their padding.
    const std::vector<Case> cases = {
        {"none", std::nullopt, std::nullopt},
        {"one byte under the limit", QStringList{dataUrlOfBase64Length(699'052, QStringLiteral("=="))}, std::nullopt},
        {"exactly the limit", QStringList{dataUrlOfBase64Length(699'052, QStringLiteral("A="))}, 524'288},
        {"white space is not payload",
         QStringList{dataUrlOfBase64Length(699'052, QStringLiteral("==")).insert(30, QStringLiteral("\n\n\n\n"))},
         std::nullopt},
        {"two images add up", QStringList{dataUrlOfBase64Length(400'000), dataUrlOfBase64Length(400'000)}, 600'000},
        {"a file counts by its length", QStringList{bigFile}, 600'000},
        {"web URLs and missing files count nothing",
         QStringList{QStringLiteral("https://example.invalid/a.png"), dir.filePath(QStringLiteral("gone.png"))},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The result is the total number of bytes, not the number above the limit.
        EXPECT_EQ(ChatImagePayload::largeBytesOrNull(c.urls), c.expected);
    }
}

TEST(ChatErrorPresentation, ServerUnreachableNamesTheBackEnd)
{
    // Some back ends have a default port in their text and others have none. The cloud has no
    // server for the user to start, so its text speaks of the internet connection.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("ollama"),
         QStringLiteral("Cannot connect to Ollama. Make sure the server is running (default port 11434).")},
        {QStringLiteral("jan"),
         QStringLiteral("Cannot connect to JAN AI. Make sure the server is running (default port 1337).")},
        {QStringLiteral("unsloth"),
         QStringLiteral("Cannot connect to Unsloth. Make sure the server is running (default port 8888).")},
        {QStringLiteral("parvelDesktop"),
         QStringLiteral("Cannot connect to Parvel Zudu. Make sure the server is running.")},
        {QStringLiteral("lmStudio"), QStringLiteral("Cannot connect to LM Studio. Make sure the server is running.")},
        {QStringLiteral("cloud"), QStringLiteral("Network error. Make sure your device is connected to the internet.")},
    };
    for (const auto &[kind, expected] : cases) {
        AppSettings settings;
        // Only the kind is set; the other settings keep their defaults, so the text is chosen by
        // the kind alone.
        settings.activeProviderKind = kind;
        EXPECT_EQ(ChatErrorLines::serverUnreachableMessage(settings), expected) << kind.toStdString();
    }
    // The refused connection reaches the same text through the set-up advice.
    ChatProvider provider;
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("ollama");
    settings.serverUrl = QStringLiteral("http://10.0.0.5:11434");
    ASSERT_TRUE(provider.errors().setSetupGuidanceError(json("Exception: Connection refused"), settings));
    // Relies on the first row of the table being the kind that is set above; a new first row would
    // break this comparison.
    EXPECT_EQ(provider.error(), cases[0].second);
    // The leading "Exception: " is cut from the detail here, whereas the overflow path keeps the
    // failure as it came.
    EXPECT_EQ(provider.errorDetail(), QStringLiteral("Connection refused"));
}

} // namespace

// Images in chats: the form each back-end receives them in (recorded on fake
// servers on 127.0.0.1), the compression passes, and compress-and-resend
// after the server's generation process was killed.
#include "ChatProviderFixture.h"
#include "services/composer/ChatImageCompress.h"
#include "services/composer/ChatImagePayload.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Noise does not compress: a PNG of it is large for its size.
QString noisePngDataUrl(int width, int height)
{
    // The fixed seed gives the same pixels on every run, so the byte sizes that the tests hold
    // against limits do not vary.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 keeps each pixel in 32 bits, so a row can be written as QRgb values; the
        // pointer is fetched anew for each row because it is valid for that row only.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QSize imageSizeOf(const QString &dataUrl)
{
    // The base64 text starts after the first comma. Without a comma indexOf gives -1, so mid(0)
    // takes the whole string; bytes that are no image end as a null QImage with size 0 x 0.
    const QByteArray bytes = QByteArray::fromBase64(dataUrl.mid(dataUrl.indexOf(QLatin1Char(',')) + 1).toLatin1());
    return QImage::fromData(bytes).size();
}

json lastRequestBody(const FakeHttpServer &server)
{
    return json::parse(server.lastRequest().body.toStdString());
}

class ChatImagesTest : public ChatProviderFixture
{
protected:
    // The base set-up runs first because it installs the database and a clock that stands still;
    // the empty function then takes that clock out again. A fatal failure here makes gtest skip
    // the test body, so no test runs without a listening server.
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        ASSERT_TRUE(server.listen());
    }
    QString openChat()
    {
        TestUtil::await(provider.createNewConversation());
        return provider.currentConversationId();
    }
    QList<ChatMessage> stored(const QString &conversationId)
    {
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }
    // The chat's server answers every turn with a short recorded reply.
    AppSettings chatCompletionsServer()
    {
        // The recorded reply goes out as one piece. A test that needs another answer registers the
        // same method and path again after this call, as the failing resend does.
        server.route("POST", "/v1/chat/completions",
                     FakeHttpServer::Response::stream(
                         {TestUtil::fixture(QStringLiteral("streams/reply_without_final_newline.sse"))}, 1));
        return openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
    }
    // This outlives TearDown, which waits for the provider's background jobs, so a late title
    // request still finds the server there.
    FakeHttpServer server;
};

} // namespace

// Each case sends the same text and image through another route, then compares the turn as it was
// sent with the expected JSON and checks that the stored row keeps the image unchanged.
TEST_F(ChatImagesTest, EachBackEndGetsImagesInItsOwnForm)
{
    const QString image = noisePngDataUrl(8, 8);
    const std::string url = image.toStdString();
    // Ollama takes the bare base64 text, while the other forms carry the whole data URL with its
    // prefix.
    const std::string payload = image.mid(image.indexOf(QLatin1Char(',')) + 1).toStdString();
    struct Case {
        const char *name;
        QString kind;
        std::optional<CloudApiType> cloudType;
        QString path;
        QByteArray contentType;
        QString fixture;
        std::function<json(const json &body)> turnOf; // the sent form of the new turn
        // ordered_json compares objects with their keys in order, so the keys here must stand in
        // the order in which the provider writes them.
        json expected;
    };
    const auto lastMessage = [](const json &body) { return body["messages"].back(); };
    const json chatCompletionsTurn = {
        {"role", "user"},
        {"content", json::array({json{{"type", "text"}, {"text", "Look"}},
                                 json{{"type", "image_url"}, {"image_url", json{{"url", url}}}}})}};
    // routedTo looks at the provider kind only when no cloud type is given, so the rows with a
    // cloud type leave the kind empty.
    const std::vector<Case> cases = {
        {"an OpenAI-compatible server", QString(), CloudApiType::openaiCompatible,
         QStringLiteral("/v1/chat/completions"), "text/event-stream",
         QStringLiteral("streams/reply_without_final_newline.sse"), lastMessage, chatCompletionsTurn},
        {"the home host", QStringLiteral("parvelDesktop"), std::nullopt, QStringLiteral("/v1/chat/completions"),
         "text/event-stream", QStringLiteral("streams/reply_without_final_newline.sse"), lastMessage,
         chatCompletionsTurn},
        {"Ollama", QString(), CloudApiType::ollama, QStringLiteral("/api/chat"), "application/x-ndjson",
         QStringLiteral("ollama/chat_reply.ndjson"), lastMessage,
         json{{"role", "user"}, {"content", "Look"}, {"images", json::array({payload})}}},
        {"LM Studio's stateful chat", QStringLiteral("lmStudio"), std::nullopt, QStringLiteral("/api/v1/chat"),
         "text/event-stream", QStringLiteral("streams/lmstudio_chat_full.sse"),
         [](const json &body) { return body["input"]; },
         json::array({json{{"type", "text"}, {"content", "Look"}}, json{{"type", "image"}, {"data_url", url}}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases share /v1/chat/completions: without clearing, the second would count
        // 2 requests instead of 1.
        server.clearRoutes();
        server.clearRequests();
        server.route("POST", c.path,
                     FakeHttpServer::Response::stream({TestUtil::fixture(c.fixture)}, 1, c.contentType));
        const AppSettings settings = routedTo(server.baseUrlString(), c.kind, c.cloudType);
        // A new chat for each case keeps earlier turns out of the request and makes the stored
        // count exactly two: the user's turn and the reply.
        const QString id = openChat();
        TestUtil::await(
            provider.sendMessage(QStringLiteral("Look"), settings, nullptr, nullptr, std::nullopt, QStringList{image}));
        // The streamed message is evaluated only when the check fails, and then there is an error
        // to dereference.
        EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
        ASSERT_EQ(server.requestCount(c.path), 1);
        EXPECT_EQ(c.turnOf(lastRequestBody(server)), c.expected);
        ASSERT_EQ(stored(id).size(), 2);
        EXPECT_EQ(stored(id)[0].imageUrls, QStringList{image});
    }
}

TEST_F(ChatImagesTest, EarlierImagesGoBackInTheChatCompletionsForm)
{
    const QString image = noisePngDataUrl(8, 8);
    const AppSettings settings = chatCompletionsServer();
    openChat();
    // The same image is attached twice, so the turn must have three parts: one text and two
    // images, with the second image at index 2.
    TestUtil::await(provider.sendMessage(QStringLiteral("Look"), settings, nullptr, nullptr, std::nullopt,
                                         QStringList{image, image}));
    TestUtil::await(provider.sendMessage(QStringLiteral("And now?"), settings, nullptr, nullptr));
    const json messages = lastRequestBody(server)["messages"];
    json firstTurn;
    // The turn with images is found by its shape, as its content is an array and not a plain
    // string, so messages ahead of it do not matter. If there is none, firstTurn stays null and
    // the assertion below prints all messages.
    for (const json &m : messages) {
        if (m["content"].is_array()) firstTurn = m;
    }
    ASSERT_TRUE(firstTurn.is_object()) << messages.dump();
    const json parts = firstTurn["content"];
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], json({{"type", "text"}, {"text", "Look"}}));
    EXPECT_EQ(parts[2]["type"], "image_url");
    EXPECT_EQ(parts[2]["image_url"]["url"], image.toStdString());
    EXPECT_EQ(messages.back(), json({{"role", "user"}, {"content", "And now?"}}));
    EXPECT_EQ(lastRequestBody(server).dump().find("input_image"), std::string::npos);
}

TEST(ChatImageCompressPasses, ScaleReencodeOrLeaveAlone)
{
    const QString large = noisePngDataUrl(1600, 1000);
    // The passes need a truly large input: 1600 x 1000 pixels of three random bytes are 4.8
    // million bytes, which PNG can hardly reduce.
    ASSERT_GE(ChatImagePayload::decodedBytes(large), ChatImagePayload::kLargeImageBytes);

    const std::optional<QStringList> first = ChatImageCompress::compressUrls({large});
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->first().startsWith(QLatin1String("data:image/jpeg;base64,")));
    // The longer side goes from 1600 to 1280, a factor of 0.8, and the height follows from 1000 to
    // 800.
    EXPECT_EQ(imageSizeOf(first->first()), QSize(1280, 800));
    // This pass starts from the original again, not from the first result: 768 / 1600 is 0.48, and
    // 1000 x 0.48 is 480.
    const std::optional<QStringList> second = ChatImageCompress::compressUrls({large}, 768, 50);
    ASSERT_TRUE(second);
    EXPECT_EQ(imageSizeOf(second->first()), QSize(768, 480));
    EXPECT_LT(ChatImagePayload::decodedBytes(second->first()), ChatImagePayload::decodedBytes(first->first()));

    // A small JPEG that re-encoding cannot make smaller, and bytes that are no
    // image at all, are left as they are.
    const QString undecodable = QStringLiteral("data:image/png;base64,AAAA");
    EXPECT_FALSE(ChatImageCompress::compressUrls({undecodable}));
    // One image that shrinks is enough for a result. The list keeps its order, so the undecodable
    // entry is still first.
    const std::optional<QStringList> mixed = ChatImageCompress::compressUrls({undecodable, large});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->first(), undecodable);
    // The image is already 1280 wide, so there is nothing to scale, and encoding it again at 100
    // saves no bytes: the result is empty.
    EXPECT_FALSE(ChatImageCompress::compressUrls({first->first()}, 1280, 100));
}

TEST_F(ChatImagesTest, CompressAndResendReplacesTheImagesAndSendsTheTurnAgain)
{
    const QString large = noisePngDataUrl(1600, 1000);
    const AppSettings settings = chatCompletionsServer();
    const QString id = openChat();
    ChatMessage user = message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("What is this?"), 1000);
    user.imageUrls = QStringList{large};
    ChatMessage broken = message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Half"), 2000);
    // The same two rows go into the database and into the open chat, as they would stand after a
    // reply that broke off.
    TestUtil::await(db.insertMessage(user, id));
    TestUtil::await(db.insertMessage(broken, id));
    provider.openChat().setMessages({user, broken});
    ASSERT_EQ(provider.currentMessages().size(), 2);
    // No process dies in this test; the error text set by hand puts the chat into that state.
    provider.openChat().setError(QStringLiteral("The process was terminated"));
    ASSERT_TRUE(provider.errors().largeUserImageBytes());
    ASSERT_TRUE(provider.canCompressAndResendImages());

    TestUtil::await(provider.compressLastImagesAndResend(settings, nullptr, nullptr));
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    EXPECT_FALSE(provider.isSendingMessage());
    const QList<ChatMessage> rows = stored(id);
    // The count stays at two because u1 is updated under its own id while a1 gives way to a new
    // reply.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].id, QStringLiteral("u1"));
    ASSERT_TRUE(rows[0].imageUrls);
    const QString sent = rows[0].imageUrls->first();
    EXPECT_TRUE(sent.startsWith(QLatin1String("data:image/jpeg;base64,")));
    EXPECT_LT(ChatImagePayload::decodedBytes(sent), ChatImagePayload::kLargeImageBytes);
    EXPECT_NE(rows[1].id, QStringLiteral("a1"));
    EXPECT_EQ(rows[1].role, QStringLiteral("assistant"));
    // Part 0 is the text and part 1 the image. The URL compared comes from the database, so this
    // ties what was stored to what was sent.
    EXPECT_EQ(lastRequestBody(server)["messages"].back()["content"][1]["image_url"]["url"], sent.toStdString());
    EXPECT_FALSE(provider.canCompressAndResendImages());
}

TEST_F(ChatImagesTest, ResendThatCannotShrinkChangesNothing)
{
    // 800,000 base64 characters stand for 600,000 bytes, a payload of some size with no picture in
    // it.
    const QString undecodable = QStringLiteral("data:image/png;base64,") + QString(QLatin1Char('A')).repeated(800000);
    const AppSettings settings =
        openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
    const QString id = openChat();
    ChatMessage user = message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("What is this?"), 1000);
    user.imageUrls = QStringList{undecodable};
    TestUtil::await(db.insertMessage(user, id));
    provider.openChat().setMessages({user});

    // The call is made without an error set beforehand and must end by itself: error text set,
    // sending flag and status cleared, no request of any path made.
    TestUtil::await(provider.compressLastImagesAndResend(settings, nullptr, nullptr));
    ASSERT_TRUE(provider.error());
    EXPECT_EQ(*provider.error(), QStringLiteral("Couldn't shrink the attached image. Try a smaller photo."));
    EXPECT_FALSE(provider.isSendingMessage());
    EXPECT_FALSE(provider.streamingStatus());
    EXPECT_EQ(server.requestCount(), 0);
    const QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].imageUrls, QStringList{undecodable});
}

TEST_F(ChatImagesTest, AResendThatFailsSaysSo)
{
    const AppSettings settings = chatCompletionsServer();
    // This takes the place of the good reply that chatCompletionsServer registered for the same
    // path.
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::json(R"({"error":{"message":"disk on fire"}})", 500));
    const QString id = openChat();
    ChatMessage user = message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("What is this?"), 1000);
    // Noise can be shrunk, so compression succeeds and the failure comes from the server's answer.
    user.imageUrls = QStringList{noisePngDataUrl(1600, 1000)};
    TestUtil::await(db.insertMessage(user, id));
    provider.openChat().setMessages({user});

    TestUtil::await(provider.compressLastImagesAndResend(settings, nullptr, nullptr));
    ASSERT_TRUE(provider.error());
    EXPECT_TRUE(provider.error()->startsWith(QLatin1String("Failed to resend: "))) << provider.error()->toStdString();
    EXPECT_TRUE(provider.error()->contains(QLatin1String("disk on fire"))) << provider.error()->toStdString();
    EXPECT_FALSE(provider.isSendingMessage());
    // An ordinary send afterwards is not marked as a re-send.
    TestUtil::await(provider.sendMessage(QStringLiteral("Again"), settings, nullptr, nullptr));
    // The route still answers 500, so this send fails too; without an error there would be no
    // prefix to look for.
    ASSERT_TRUE(provider.error());
    EXPECT_FALSE(provider.error()->startsWith(QLatin1String("Failed to resend: ")));
}

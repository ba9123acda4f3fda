// Image generation in the composed app against an AUTOMATIC1111 server on
// 127.0.0.1 that takes its time: the reply's picture is made on its own after
// the answer, and again from the reply's image button, while the app polls the
// server's progress (which may not exist). The optimised build used to corrupt
// its heap here once a poll had run; the app must come through with the
// picture stored and shown.
#include "ComposedApp.h"

#include "support/FakeA1111.h"

using namespace ComposedAppSupport;

namespace
{

struct SlowServerCase {
    const char *name;
    bool progressRoute; // false: "/sdapi/v1/progress" answers 404
};

class SlowImageServerJoin : public ComposedApp, public ::testing::WithParamInterface<SlowServerCase>
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        ASSERT_TRUE(images.listen());
        // Long enough for several progress polls (one each half second).
        images.txt2imgDelayMs = 1700;
        if (!GetParam().progressRoute)
            images.http.route("GET", QStringLiteral("/sdapi/v1/progress"), [](const FakeHttpServer::Request &) {
                FakeHttpServer::Response response = FakeHttpServer::Response::json(R"({"detail":"Not Found"})");
                response.status = 404;
                return response;
            });
        server.route("POST", QStringLiteral("/v1/chat/completions"),
                     streamedReply({"[IMG_PROMPT: a red fox, snow] ", "A fox sleeps in the snow."}));
    }

    void chooseImageServer(bool automatic)
    {
        AppSettings s = settings()->settings();
        s.imageGenEnabled = true;
        s.imageGenProvider = QStringLiteral("a1111");
        s.imageGenServerUrl = images.baseUrl();
        s.imageGenAutoGenerate = automatic;
        TestUtil::await(settings()->updateSettings(s));
    }

    std::string imageRequests() const
    {
        QStringList paths;
        for (const FakeHttpServer::Request &r : images.http.requests())
            paths.append(QString::fromLatin1(r.method) + u' ' + r.path);
        return paths.join(QStringLiteral(", ")).toStdString();
    }

    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const FakeHttpServer::Request &r : images.http.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    ChatMessage lastReply() const
    {
        const QList<ChatMessage> &messages = chat()->currentMessages();
        for (auto it = messages.crbegin(); it != messages.crend(); ++it)
            if (it->role == QLatin1String("assistant")) return *it;
        return {};
    }

    // The reply's pictures as chat_app.db holds them.
    QStringList storedPictures(const QString &conversationId, const QString &messageId)
    {
        for (const ChatMessage &m : storedMessages(conversationId))
            if (m.id == messageId) return m.allGeneratedImagePaths();
        return {};
    }

    FakeA1111 images;
};

} // namespace

TEST_P(SlowImageServerJoin, AutomaticPictureArrivesWhileProgressIsPolled)
{
    startApp();
    connectJan(true);
    chooseImageServer(true);
    pressNewChat();
    typeAndSend(QStringLiteral("Draw a fox"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(QStringLiteral("/sdapi/v1/txt2img")) == 1; }, 30000));
    const QString conversation = chat()->currentConversationId();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !lastReply().id.isEmpty() && !storedPictures(conversation, lastReply().id).isEmpty(); }, 30000))
        << bannerText();
    EXPECT_GE(requestsTo(QStringLiteral("/sdapi/v1/progress")), 1) << "no progress poll ran during the slow answer";
    for (const FakeHttpServer::Request &r : images.http.requests())
        if (r.path == QLatin1String("/sdapi/v1/txt2img"))
            EXPECT_NE(r.body.indexOf("a red fox"), -1) << r.body.toStdString();
    const QStringList stored = storedPictures(conversation, lastReply().id);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(QFile::exists(stored.first()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("generatedPicture") != nullptr; }, 10000))
        << "the picture is not shown under the reply";
    // The app keeps working after the picture: another message goes out.
    typeAndSend(QStringLiteral("Thanks"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->currentMessages().size() == 4; }, 30000)) << bannerText();
    // Its reply asks for a picture too, which comes the same way (and is not
    // left in flight when the app quits).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const ChatMessage reply = lastReply();
            return reply.id != chat()->currentMessages().at(1).id && !storedPictures(conversation, reply.id).isEmpty();
        },
        30000))
        << bannerText() << " " << lastReply().id.toStdString() << " "
        << chat()->currentMessages().at(1).id.toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/sdapi/v1/txt2img")), 2) << imageRequests();
}

TEST_P(SlowImageServerJoin, ImageButtonMakesThePictureWhileProgressIsPolled)
{
    startApp();
    connectJan(true);
    chooseImageServer(false);
    pressNewChat();
    typeAndSend(QStringLiteral("Draw a fox"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage() && !lastReply().id.isEmpty(); }, 30000));
    EXPECT_EQ(requestsTo(QStringLiteral("/sdapi/v1/txt2img")), 0) << "a picture was made without being asked for";

    // The reply's own image button (the question's bubble has one too).
    const QString replyId = lastReply().id;
    QQuickItem *button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QList<QQuickItem *> rows;
            collectShown(view->contentItem(), QStringLiteral("imageGenButton"), rows);
            for (QQuickItem *row : rows)
                if (row->property("messageId").toString() == replyId)
                    return (button = QuickItems::findShown(row, "imageGenIdle")) != nullptr;
            return false;
        },
        10000))
        << "the reply shows no image button";
    QuickItems::click(*view, button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("imageGenProgress") != nullptr; }, 10000))
        << "the button shows no progress";
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastReply().hasGeneratedImages(); }, 30000))
        << bannerText() << " | image server got: " << imageRequests();
    const QString conversation = chat()->currentConversationId();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !storedPictures(conversation, lastReply().id).isEmpty(); }, 10000))
        << "the picture is not stored with the reply";
    EXPECT_EQ(requestsTo(QStringLiteral("/sdapi/v1/txt2img")), 1);
    EXPECT_GE(requestsTo(QStringLiteral("/sdapi/v1/progress")), 1) << "no progress poll ran during the slow answer";
    for (const FakeHttpServer::Request &r : images.http.requests())
        if (r.path == QLatin1String("/sdapi/v1/txt2img"))
            EXPECT_NE(r.body.indexOf("fox"), -1) << "not the reply's picture: " << r.body.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("generatedPicture") != nullptr; }, 10000))
        << "the picture is not shown under the reply";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("imageGenProgress") == nullptr; }, 10000));
}

// While the reply's picture is made on its own, the line above the composer
// says so, with the job's progress once the server reports one, and goes when
// the picture has arrived.
TEST_P(SlowImageServerJoin, TheChatSaysAPictureIsBeingMadeWithItsProgress)
{
    images.progress = 0.374;
    startApp();
    connectJan(true);
    chooseImageServer(true);
    pressNewChat();
    typeAndSend(QStringLiteral("Draw a fox"));

    const QString line =
        GetParam().progressRoute ? QStringLiteral("Generating image · 37%") : QStringLiteral("Generating image...");
    QQuickItem *status = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (status = QuickItems::findShownWith(chatScreen(), "text", line)) != nullptr; }, 30000))
        << "the chat does not say a picture is being made; status: "
        << (screenModel() ? screenModel()->statusText().toStdString() : std::string());
    if (GetParam().progressRoute) screenshot(QStringLiteral("app-chat-generating-image"));
    ASSERT_NE(screenModel(), nullptr);
    EXPECT_DOUBLE_EQ(screenModel()->statusProgress(), GetParam().progressRoute ? 0.374 : 0.0);
    EXPECT_FALSE(screenModel()->statusForReply());

    const QString conversation = chat()->currentConversationId();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !lastReply().id.isEmpty() && !storedPictures(conversation, lastReply().id).isEmpty(); }, 30000))
        << bannerText();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShownWith(chatScreen(), "text", line) == nullptr; }, 10000))
        << "the line stays after the picture arrived";
    EXPECT_EQ(screenModel()->statusIndicator(), ChatScreenModel::StatusIndicator::NoStatus);
}

// In the full-width layout, while the next reply is being written, the menu
// of the reply before it still offers its picture, and choosing it makes it.
TEST_P(SlowImageServerJoin, AFullWidthReplysPictureIsOfferedWhileTheNextReplyIsWritten)
{
    startApp();
    connectJan(true);
    chooseImageServer(false);
    AppSettings s = settings()->settings();
    s.fullWidthAssistant = true;
    TestUtil::await(settings()->updateSettings(s));
    pressNewChat();
    typeAndSend(QStringLiteral("Draw a fox"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage() && !lastReply().id.isEmpty(); }, 30000));
    const QString first = lastReply().id;

    // The next reply takes its time, in words that differ (the same word again
    // and again is a repetition loop the stream guard stops early).
    QList<QByteArray> pieces;
    for (int i = 0; i < 120; ++i)
        pieces.append("word" + QByteArray::number(i) + ' ');
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(pieces, 100));
    typeAndSend(QStringLiteral("And a hare"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->isSendingMessage(); }, 10000));
    // The list follows the next reply as it grows, so on a busy machine the
    // earlier reply's bar can move between the press and the release: a click
    // that missed it is made again, as a person would.
    QQuickItem *entry = nullptr;
    for (int tries = 0; !entry && tries < 4; ++tries) {
        QQuickItem *menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QList<QQuickItem *> bars;
                collectShown(view->contentItem(), QStringLiteral("replyMenu"), bars);
                menu = bars.size() == 1 ? bars.first() : nullptr;
                return menu != nullptr;
            },
            10000))
            << "the earlier reply shows no menu";
        QuickItems::click(*view, menu);
        (void)QTest::qWaitFor(
            [&] { return (entry = QuickItems::findShownWith(view->contentItem(), "value", QStringLiteral("image"))); },
            3000);
    }
    ASSERT_NE(entry, nullptr) << "no Image Generation while the next reply is written";
    EXPECT_EQ(QuickItems::findShownWith(view->contentItem(), "value", QStringLiteral("delete")), nullptr)
        << "the chat's own actions wait for the reply";
    QTest::qWait(200); // the menu opens
    QuickItems::click(*view, entry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(QStringLiteral("/sdapi/v1/txt2img")) == 1; }, 15000))
        << imageRequests();
    const QString conversation = chat()->currentConversationId();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !storedPictures(conversation, first).isEmpty(); }, 30000)) << bannerText();
}

INSTANTIATE_TEST_SUITE_P(Progress, SlowImageServerJoin,
                         ::testing::Values(SlowServerCase{"ProgressAnswers", true},
                                           SlowServerCase{"ProgressMissing", false}),
                         [](const auto &info) { return std::string(info.param.name); });

/*
 * Runs the image generation service and its HTTP helper against a fake server on a local port, and
 * checks both what is sent and what comes back. A test sets the fake's fields or replaces a route,
 * awaits the service's coroutine, then reads the service's lists and the server's record of
 * requests. Delays given to the fake's answers decide which request is still open when another one
 * ends, so the numbers in the timing tests belong together. Failures are compared either as text
 * or as a typed error, through the two helpers at the top.
 */
#include "services/http/ServerHttpClient.h"
#include "services/imagegen/ImageGenHttp.h"
#include "services/imagegen/ImageGenerationService.h"
#include "services/storage/AppPaths.h"
#include "utils/ImageGenUnreachableError.h"

#include "support/FakeA1111.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// Takes the task by value and moves it on, so a generation handed in here is used up and only its
// failure text comes back.
QString failureOf(QCoro::Task<GeneratedImage> task)
{
    return TestUtil::await(TestUtil::catchFailure(std::move(task)));
}

// Gives the typed error, so that a test can check its kind and address and not just its text.
// Success and an exception of another type both come back as nullopt, so an empty result alone
// does not tell which of the two happened.
std::optional<ImageGenUnreachableError> unreachableOf(QCoro::Task<GeneratedImage> task)
{
    try {
        TestUtil::await(std::move(task));
    } catch (const ImageGenUnreachableError &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

TEST(A1111Client, SanitizesSeedSamplerAndScheduler)
{
    const QList<SDSampler> samplers{{u"Euler a"_s, {u"k_euler_a"_s}}};
    const QList<SDScheduler> schedulers{{u"karras"_s, u"Karras"_s}};
    struct Case {
        std::int64_t seed;
        std::int64_t sent;
    };
    // Negative seeds all become -1, and larger ones wrap at 2^32: 4294967295 is the last to pass
    // unchanged, 4294967296 becomes 0 and 4294967297 becomes 1.
    for (const Case c :
         {Case{-5, -1}, Case{-1, -1}, Case{4294967296LL, 0}, Case{4294967295LL, 4294967295LL}, Case{4294967297LL, 1}}) {
        const json out = ImageGenerationService::sanitizeForA1111({{"seed", c.seed}}, samplers, schedulers);
        EXPECT_EQ(out["seed"].get<std::int64_t>(), c.sent) << c.seed;
    }
    // DDIM is neither a name nor an alias in the list, so the whole key is dropped rather than
    // sent with a value the server doesn't offer.
    EXPECT_FALSE(ImageGenerationService::sanitizeForA1111({{"sampler_name", "DDIM"}}, samplers, schedulers)
                     .contains("sampler_name"));
    // Matching ignores case and the blanks around the name, and reaches "Euler a" through its
    // alias. The text itself goes out as it was given, not replaced by the listed name.
    EXPECT_EQ(ImageGenerationService::sanitizeForA1111({{"sampler_name", " K_EULER_A "}}, samplers, schedulers),
              json({{"sampler_name", " K_EULER_A "}}));
    // With empty lists there is nothing to check against, so an unknown name is kept.
    EXPECT_EQ(ImageGenerationService::sanitizeForA1111({{"sampler_name", "DDIM"}}, {}, {}),
              json({{"sampler_name", "DDIM"}}));
    EXPECT_EQ(ImageGenerationService::sanitizeForA1111({{"scheduler", "karras"}}, samplers, schedulers),
              json({{"scheduler", "karras"}}));
    EXPECT_FALSE(
        ImageGenerationService::sanitizeForA1111({{"scheduler", "beta"}}, samplers, schedulers).contains("scheduler"));
    // Default parameters leave these keys out altogether instead of sending them empty.
    EXPECT_FALSE(Txt2ImgParams{}.toJson().contains("scheduler"));
    EXPECT_FALSE(Txt2ImgParams{}.toJson().contains("hr_upscaler"));
}

// A progress poll still waiting when the picture arrives ends with the
// generation: it must not outlive it (and the service) until its own time-out.
TEST(A1111Client, APollStillWaitingEndsWithTheGeneration)
{
    FakeA1111 server;
    ASSERT_TRUE(server.listen());
    server.pictures = {FakeA1111::png(8, 8, 0xff0000)};
    // The picture is ready after 900 ms, while a poll sent before that gets its answer only 4000
    // ms after it was asked. That leaves the poll open when the generation returns.
    server.txt2imgDelayMs = 900;
    FakeHttpServer::Response late = FakeHttpServer::Response::json(R"({"progress":0.4})");
    late.delayMs = 4000;
    server.http.route("GET", u"/sdapi/v1/progress"_s, late);
    ImageGenerationService service;
    const GeneratedImage image =
        TestUtil::await(service.generateImage(server.baseUrl(), {}, {}, [](const GenerationProgress &) {}));
    ASSERT_EQ(image.images.size(), 1);
    // One poll must have gone out before the picture came; without it there would be no open
    // request for the check below to see aborted.
    ASSERT_EQ(server.http.requestCount(u"/sdapi/v1/progress"_s), 1);
    // Well before the server's late answer and the poll's own time-out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.http.abortedByClient() >= 1; }, 2000));
}

TEST(A1111Client, GeneratesWithProgressAndOnePollAtATime)
{
    FakeA1111 server;
    ASSERT_TRUE(server.listen());
    server.pictures = {FakeA1111::png(8, 8, 0xff0000), FakeA1111::png(4, 4, 0x00ff00)};
    // With a 500 ms tick and answers that take 1200 ms, the first poll runs from about 500 to 1700
    // ms, which leaves room for at most one more before the picture at 1800 ms. Polls that
    // overlapped would start at 500, 1000 and 1500 ms and break the limit of two checked below.
    server.txt2imgDelayMs = 1800;
    // Each poll takes longer than the 500 ms tick.
    server.http.route("GET", u"/sdapi/v1/progress"_s, [](const FakeHttpServer::Request &) {
        auto response = FakeHttpServer::Response::json(R"({"progress":0.4,"eta_relative":2})");
        response.delayMs = 1200;
        return response;
    });
    ImageGenerationService service;
    QList<double> reports;
    // Both values need cleaning before they are sent: the fake server doesn't list Heun, and -9 is
    // not a seed it should see. The request body is checked for both further down.
    Txt2ImgParams params{.prompt = u"a fox"_s, .samplerName = u"Heun"_s, .seed = -9};
    const GeneratedImage image =
        TestUtil::await(service.generateImage(server.baseUrl(), params, TextMap{{u"X-Relay"_s, u"t"_s}},
                                              [&reports](const GenerationProgress &p) { reports.append(p.fraction); }));
    ASSERT_EQ(image.images.size(), 2);
    // The single-picture field holds the same bytes as the first entry of the list.
    EXPECT_EQ(image.imageBytes, server.pictures[0]);
    EXPECT_EQ(image.images[1], server.pictures[1]);
    EXPECT_EQ(image.info, uR"({"seed":7,"prompt":"a fox"})"_s);
    EXPECT_FALSE(reports.isEmpty());
    EXPECT_DOUBLE_EQ(reports.first(), 0.4);
    EXPECT_LE(server.http.requestCount(u"/sdapi/v1/progress"_s), 2) << "polls must not overlap";

    // The record also holds the progress polls and the list fetches, so the generation request is
    // picked out by its path.
    FakeHttpServer::Request sent;
    for (const auto &r : server.http.requests()) {
        if (r.path == u"/sdapi/v1/txt2img"_s) sent = r;
    }
    EXPECT_EQ(sent.header("x-relay"), "t");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    const json body = json::parse(sent.body.toStdString());
    EXPECT_EQ(body["seed"], -1);
    EXPECT_FALSE(body.contains("sampler_name")) << "the server offers no Heun";
    // The test never refreshes this service, so the sampler list was filled by the generation
    // itself; that list is what let it drop Heun.
    EXPECT_EQ(service.samplers.size(), 2);
}

TEST(A1111Client, FailuresSayWhatHappened)
{
    FakeA1111 server;
    ASSERT_TRUE(server.listen());
    ImageGenerationService service;
    const QString base = server.baseUrl();

    // A new route for the same method and path takes the place of the earlier one, so a single
    // server plays all the failures in turn. The order of the blocks matters for that reason.
    server.http.route("POST", u"/sdapi/v1/txt2img"_s, FakeHttpServer::Response::text("boom", 500));
    EXPECT_EQ(failureOf(service.generateImage(base, {})), u"txt2img failed: HTTP 500 — boom"_s);

    // Valid JSON that is not an object counts as the wrong server, and the error carries the
    // address that was asked.
    server.http.route("POST", u"/sdapi/v1/txt2img"_s, FakeHttpServer::Response::json("[1]"));
    auto wrong = unreachableOf(service.generateImage(base, {}));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->kind, ImageGenUnreachableKind::wrongServer);
    EXPECT_EQ(wrong->url, base);

    // An empty picture list is judged by what comes with it. Here the checkpoint and error keys
    // lead to noImage, with the server's own error text on a second line; the bare empty list in
    // the next step is taken for the wrong server.
    server.http.route("POST", u"/sdapi/v1/txt2img"_s,
                      FakeHttpServer::Response::json(R"({"images":[],"sd_model_checkpoint":"x","error":"no model"})"));
    auto noImage = unreachableOf(service.generateImage(base, {}));
    ASSERT_TRUE(noImage);
    EXPECT_EQ(noImage->kind, ImageGenUnreachableKind::noImage);
    EXPECT_EQ(noImage->toString(), noImage->userMessage() + u"\nno model"_s);

    server.http.route("POST", u"/sdapi/v1/txt2img"_s, FakeHttpServer::Response::json(R"({"images":[]})"));
    EXPECT_EQ(unreachableOf(service.generateImage(base, {}))->kind, ImageGenUnreachableKind::wrongServer);

    // A plain string in place of a list is read as one picture. This one cannot be decoded, which
    // has a message of its own; the last step sends the same shape with a real picture and
    // succeeds.
    server.http.route("POST", u"/sdapi/v1/txt2img"_s, FakeHttpServer::Response::json(R"({"images":"***not*base64"})"));
    EXPECT_EQ(failureOf(service.generateImage(base, {})), u"txt2img returned a picture that is not base64"_s);

    server.http.route("POST", u"/sdapi/v1/txt2img"_s, FakeHttpServer::Response::text("<html>hi</html>"));
    EXPECT_EQ(unreachableOf(service.generateImage(base, {}))->kind, ImageGenUnreachableKind::wrongServer);

    server.http.route("POST", u"/sdapi/v1/txt2img"_s,
                      FakeHttpServer::Response::json(R"({"images":")" + FakeA1111::png().toBase64() + R"("})"));
    const GeneratedImage one = TestUtil::await(service.generateImage(base, {}));
    EXPECT_EQ(one.images.size(), 1);
    // The answer had no info key, so the field falls back to an empty JSON object and can still be
    // parsed.
    EXPECT_EQ(one.info, u"{}"_s);
}

TEST(A1111Client, ConnectionTest)
{
    FakeA1111 server;
    ASSERT_TRUE(server.listen());
    ImageGenerationService service;
    // nullopt means the connection works. The same call also stores the server's checkpoint as the
    // current model.
    EXPECT_EQ(TestUtil::await(service.testConnection(server.baseUrl())), std::nullopt);
    EXPECT_EQ(service.currentModel, u"v1-5.safetensors [abc]"_s);

    // The server still answers its options request, so only the content of the answer can show
    // that it is the wrong kind.
    server.options = R"({"version":"lm studio"})";
    EXPECT_EQ(TestUtil::await(service.testConnection(server.baseUrl())),
              u"Image Generation is pointed at a server that is not AUTOMATIC1111. Open Image Generation settings and "
              "set the A1111 address, or switch to ComfyUI — not LM Studio."_s);
    server.http.route("GET", u"/sdapi/v1/options"_s, FakeHttpServer::Response::withStatus(404));
    EXPECT_EQ(TestUtil::await(service.testConnection(server.baseUrl())), u"HTTP 404"_s);

    const QString closed = u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort());
    EXPECT_EQ(TestUtil::await(service.testConnection(closed)),
              u"Connection refused. Ensure A1111 is running with the --api and --listen flags."_s);
}

TEST(A1111Client, CatalogueSwitchAndInterrupt)
{
    FakeA1111 server;
    ASSERT_TRUE(server.listen());
    ImageGenerationService service;
    TestUtil::await(service.refreshAll(server.baseUrl()));
    ASSERT_EQ(service.models.size(), 1);
    EXPECT_EQ(service.models[0].title, u"v1-5.safetensors [abc]"_s);
    EXPECT_EQ(service.schedulers.size(), 2);
    EXPECT_EQ(service.schedulers[0].label, u"Automatic"_s);

    // A failed fetch keeps the lists.
    server.http.route("GET", u"/sdapi/v1/sd-models"_s, FakeHttpServer::Response::withStatus(500));
    // The second refresh meets two kinds of failure, an error status for the models and an
    // unreadable body for the samplers. Neither may empty a list that was filled before.
    server.samplers = "not json";
    TestUtil::await(service.refreshAll(server.baseUrl()));
    EXPECT_EQ(service.models.size(), 1);
    EXPECT_EQ(service.samplers.size(), 2);

    TestUtil::await(service.switchModel(server.baseUrl(), u"other"_s));
    EXPECT_EQ(service.currentModel, u"other"_s);
    EXPECT_EQ(json::parse(server.http.lastRequest().body.toStdString()), json({{"sd_model_checkpoint", "other"}}));
    server.http.route("POST", u"/sdapi/v1/options"_s, FakeHttpServer::Response::withStatus(422));
    // Switching reports a refused request by throwing, unlike the refresh above, which swallows
    // its failures.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(service.switchModel(server.baseUrl(), u"x"_s))),
              u"Failed to switch model: HTTP 422"_s);

    TestUtil::await(service.interrupt(server.baseUrl()));
    EXPECT_EQ(server.http.requestCount(u"/sdapi/v1/interrupt"_s), 1);
    TestUtil::await(service.interrupt(u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort()))); // only logged
}

TEST(A1111Client, SavesInsideTheFolderWithASafePrefix)
{
    QTemporaryDir root;
    // The root has to be moved before anything is saved, or the pictures would land in the real
    // application folder.
    AppPaths::setRootForTesting(root.path());
    QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a4649460001");
    jpeg.append(QByteArray(20, '\0'));
    // The prefix tries to climb out of the folder. Dots, slashes, the blank, the colon and the
    // accented letter are all dropped, which leaves "etcmsg1" in front of the underscore.
    const QStringList paths = TestUtil::await(
        ImageGenerationService::instance().saveImages({FakeA1111::png(), jpeg}, u"../../etc/msg 1:\u00e9"_s));
    ASSERT_EQ(paths.size(), 2);
    // Both sides are compared as canonical paths, so a temporary folder reached through a symbolic
    // link still matches.
    const QString folder = QDir(AppPaths::generatedImagesDir()).canonicalPath();
    for (const QString &path : paths) {
        EXPECT_EQ(QFileInfo(path).canonicalPath(), folder) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(u"etcmsg1_"_s)) << path.toStdString();
    }
    // The pictures are handed over as bare bytes, so the extension is chosen from their content;
    // the number before it is the position in the list.
    EXPECT_TRUE(paths[0].endsWith(u"_0.png"_s));
    EXPECT_TRUE(paths[1].endsWith(u"_1.jpg"_s));
}

TEST(ImageGenHttp, AnswersAboveTheCapAreRefused)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The first answer is 200,000 bytes in one body. The second comes in two pieces of 60,000,
    // each below the cap of 100,000, so only a running total of 120,000 can catch it.
    server.route("GET", u"/big"_s, FakeHttpServer::Response::text(QByteArray(200'000, 'x')));
    server.route("GET", u"/streamed"_s,
                 FakeHttpServer::Response::stream({QByteArray(60'000, 'x'), QByteArray(60'000, 'y')}, 5, "text/plain"));
    ServerHttpClient client;
    for (const QString &path : {u"/big"_s, u"/streamed"_s}) {
        const QString failure = TestUtil::await(TestUtil::catchFailure(
            ImageGenHttp::fetch(client, "GET", server.url(path), {}, {}, 10'000, /*cap=*/100'000)));
        EXPECT_TRUE(failure.startsWith(u"The server's answer is larger than"_s)) << failure.toStdString();
    }
    // The same 200,000 bytes pass when no cap is given, which shows that the refusal above came
    // from the cap and not from the path or the server.
    const HttpResponse small =
        TestUtil::await(ImageGenHttp::fetch(client, "GET", server.url(u"/big"_s), {}, {}, 10'000));
    EXPECT_EQ(small.body.size(), 200'000);
}

/*
 * Checks what callers of the image generation facade see: which back-end a provider setting leads
 * to, how an unreachable server is described, and how prompts and pictures are found in chat
 * messages. Settings are built per case and passed in, and fake servers play the back-ends. The
 * coroutines are driven to their end with TestUtil::await; failures come back either as text
 * through catchFailure or as a typed error through facadeUnreachable. The last test is separate
 * and covers the hold count of the shared live activity service.
 */
#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "services/imagegen/ImageGenerationFacade.h"
#include "services/widgets/LiveActivityService.h"
#include "utils/ImageGenUnreachableError.h"

#include "support/FakeA1111.h"
#include "support/FakeComfyUi.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace Facade = ImageGenerationFacade;

namespace
{

// Fields other than the provider and the address keep their AppSettings defaults, so a case that
// needs a model, checkpoint or workflow sets it afterwards.
AppSettings imageSettings(const QString &provider, const QString &url)
{
    AppSettings settings;
    settings.imageGenProvider = provider;
    settings.imageGenServerUrl = url;
    return settings;
}

// Gives the typed error so a test can look at its kind, address and detail. Success and an
// exception of another type both give nullopt, so the ASSERT_TRUE on the result fails in either
// case.
std::optional<ImageGenUnreachableError> facadeUnreachable(QCoro::Task<void> task)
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

TEST(ImageGenFacade, OnDeviceFailsWithTheLinuxTexts)
{
    AppSettings settings = imageSettings(u"onDevice"_s, {});
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(Facade::generateImageForSettings({}, settings))),
              u"Bad state: No on-device SD checkpoint selected. Open Settings → Image Generation → Browse on-device SD "
              "models and click Use on a downloaded checkpoint."_s);
    // With a checkpoint chosen the first check passes, and the call goes on to the platform
    // failure instead.
    settings.selectedLocalSdCheckpointId = u"sd-turbo"_s;
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(Facade::generateImageForSettings({}, settings))),
              u"Unsupported operation: On-device Stable Diffusion is only available on iOS / iPadOS."_s);
    EXPECT_EQ(TestUtil::await(Facade::testBackendConnection(settings)),
              u"On-device SD is only available on iOS / iPadOS."_s);
    // No handler serves "parvel/on_device_sd" here: the cancel counts as done.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(Facade::interruptBackend(settings))), u"<no failure>"_s);
    // Awaited without a catch: an exception here would fail the test, so the on-device back-end
    // has to count as reachable.
    TestUtil::await(Facade::ensureImageBackendReachable(settings));
}

TEST(ImageGenFacade, ReachabilityNamesTheServerAndAddress)
{
    // An address of spaces only counts as no address, not as a server that is down.
    const auto blank = facadeUnreachable(Facade::ensureImageBackendReachable(imageSettings(u"comfyui"_s, u"  "_s)));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->userMessage(),
              u"No image generation server is set. Add ComfyUI or AUTOMATIC1111 in Image Generation settings."_s);

    const QString closed = u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort());
    // An unknown provider name is treated as AUTOMATIC1111, which the backend name and the hint
    // below confirm.
    const auto refused = facadeUnreachable(Facade::ensureImageBackendReachable(imageSettings(u"whatever"_s, closed)));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, ImageGenUnreachableKind::down);
    EXPECT_EQ(refused->backendName, u"AUTOMATIC1111"_s);
    EXPECT_EQ(refused->url, closed);
    EXPECT_EQ(refused->detail, u"Connection refused. Ensure A1111 is running with the --api and --listen flags."_s);

    FakeA1111 wrong;
    ASSERT_TRUE(wrong.listen());
    // The server answers, but with options that are not those of AUTOMATIC1111, so the kind is
    // wrongServer rather than down.
    wrong.options = R"({"lmstudio":true})";
    // The address goes in with a trailing slash and is expected back in the error without it.
    const auto notA1111 =
        facadeUnreachable(Facade::ensureImageBackendReachable(imageSettings(u"a1111"_s, wrong.baseUrl() + u"/"_s)));
    ASSERT_TRUE(notA1111);
    EXPECT_EQ(notA1111->kind, ImageGenUnreachableKind::wrongServer);
    EXPECT_EQ(notA1111->url, wrong.baseUrl());
}

TEST(ImageGenFacade, ASilentServerTimesOutAfterEightSeconds)
{
    FakeHttpServer silent;
    ASSERT_TRUE(silent.listen());
    // The connection is accepted but no answer follows, so only the facade's own time limit can
    // end the wait; this test therefore takes about eight seconds.
    silent.setFallback(FakeHttpServer::Response{.hang = true});
    const auto error =
        facadeUnreachable(Facade::ensureImageBackendReachable(imageSettings(u"comfyui"_s, silent.baseUrlString())));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail, u"Timed out after 8 seconds"_s);
    EXPECT_EQ(error->userMessage(), u"Can't reach ComfyUI at %1. Start it on your computer and stay on the same "
                                    "Wi\u2011Fi."_s.arg(silent.baseUrlString()));
}

TEST(ImageGenFacade, GeneratesOnTheChosenBackEnd)
{
    FakeA1111 a1111;
    ASSERT_TRUE(a1111.listen());
    // An empty provider also leads to AUTOMATIC1111.
    const GeneratedImage fromA1111 =
        TestUtil::await(Facade::generateImageForSettings({.prompt = u"x"_s}, imageSettings(u""_s, a1111.baseUrl())));
    EXPECT_EQ(fromA1111.imageBytes, a1111.pictures[0]);

    FakeComfyUi comfy;
    ASSERT_TRUE(comfy.listen());
    AppSettings settings = imageSettings(u"comfyui"_s, comfy.baseUrl());
    settings.comfyUiWorkflowPath = u"__parvel_comfy_z_image_turbo__"_s;
    settings.imageGenSelectedModel = u"sd15.safetensors"_s; // classic: replaced for the Z-Image graph
    const GeneratedImage fromComfy = TestUtil::await(Facade::generateImageForSettings({.prompt = u"x"_s}, settings));
    EXPECT_EQ(fromComfy.images.size(), 2);
    EXPECT_TRUE(fromComfy.info.contains(u"\"unet_name\":\"z_image_turbo_bf16.safetensors\""_s))
        << fromComfy.info.toStdString();
}

TEST(ImageGenFacade, PromptSideAndMessageTrees)
{
    // A tag in the answer wins over one in the reasoning: "a cat" is taken, not "dog". The
    // reasoning is used only when the answer has no tag, as in the next call.
    const auto own = Facade::extractImagePromptFromAssistant(u"[IMG_PROMPT: a cat] Hello"_s, u"[IMG_PROMPT: dog]"_s);
    EXPECT_EQ(own.imagePrompt, u"a cat"_s);
    const auto fromReasoning = Facade::extractImagePromptFromAssistant(u"Hello"_s, u" [IMG_PROMPT: dog] "_s);
    EXPECT_EQ(fromReasoning.cleanedText, u"Hello"_s);
    EXPECT_EQ(fromReasoning.imagePrompt, u"dog"_s);

    ChatMessage plain;
    ChatMessage alternative;
    alternative.generatedImagePaths = QStringList{u"/x.png"_s};
    ChatMessage withAlternative;
    // The message itself has no pictures; they are found only by looking into its alternatives.
    withAlternative.alternatives = QList<ChatMessage>{plain, alternative};
    EXPECT_TRUE(Facade::messageTreeHasGeneratedImages(withAlternative));
    EXPECT_FALSE(Facade::messagesHaveGeneratedImages({plain}));
    EXPECT_FALSE(Facade::messagesHaveGeneratedImages({}));
    EXPECT_TRUE(Facade::messagesHaveGeneratedImages({plain, withAlternative}));
}

TEST(LiveActivity, CountsHolds)
{
    LiveActivityService &service = LiveActivityService::instance();
    // The service is shared by the whole process, so the count is compared with its starting value
    // instead of zero.
    const int before = service.holds();
    service.acquire(QStringLiteral("Chat"), QStringLiteral("chat"), QStringLiteral("m"), std::nullopt);
    service.acquire(QStringLiteral("Chat"), QStringLiteral("chat"), QStringLiteral("m"), std::nullopt);
    service.release();
    EXPECT_EQ(service.holds(), before + 1);
    service.release();
    service.release();
    // The count stops at zero. Starting from 0, two acquires and one release leave 1, and two more
    // releases give 0, not -1; starting from 1, the same steps go 3, 2, 1, 0.
    EXPECT_EQ(service.holds(), std::max(0, before - 1));
}

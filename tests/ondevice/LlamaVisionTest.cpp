// Pictures in the in-process llama.cpp engine: the tiny random-weight model with
// the tiny random-weight vision projector (tools/tinyclip-gguf) reads a picture
// through llama.cpp's multimodal library before it answers; without a projector,
// or with a broken picture or projector, the turn fails with a sentence.
#include "models/ChatStreamChunk.h"
#include "services/ondevice/engine/LlamaRuntime.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceFllamaEndpoint.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "support/ChunkText.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <qcoro/qcoroasyncgenerator.h>

namespace
{

// A PNG data URL of a small picture: a colour gradient from `seed`.
QString visionPictureUrl(int seed, int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 6 + seed) % 256, (y * 8 + seed * 3) % 256, (seed * 40) % 256));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

class LlamaVisionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (LlamaServerPeer::modelPath().isEmpty() || LlamaServerPeer::projectorPath().isEmpty())
            GTEST_SKIP() << "the tiny model or projector is missing (scripts/test-peers.sh)";
        model.id = QStringLiteral("tiny-vision");
        model.displayName = QStringLiteral("Tiny Vision");
        model.ready = true;
        model.supportsVision = true;
        model.localPath = LlamaServerPeer::modelPath();
        model.projectorPath = LlamaServerPeer::projectorPath();
    }

    void TearDown() override { OnDeviceModelFiles::setLookup({}); }

    // One greedy reply of `maxTokens` to a user message with the given pictures.
    QString reply(const QStringList &pictures, std::optional<QString> projector, int maxTokens = 12)
    {
        OnDeviceFllamaEndpoint::Params p;
        p.maxTokens = maxTokens;
        p.temperature = 0; // greedy: the same input gives the same reply
        p.projectorPath = std::move(projector);
        p.messages = OnDeviceLLMService::_embedImagesInLastUserMessage(
            {{QStringLiteral("What is in the picture?"), QStringLiteral("user")}}, pictures);
        OnDeviceFllamaEndpoint endpoint(model);
        return TestUtil::await(contentTextOf(endpoint.streamChat(std::move(p))));
    }

    QString failure(const QStringList &pictures, std::optional<QString> projector)
    {
        OnDeviceFllamaEndpoint::Params p;
        p.maxTokens = 4;
        p.projectorPath = std::move(projector);
        p.messages = OnDeviceLLMService::_embedImagesInLastUserMessage(
            {{QStringLiteral("What is in the picture?"), QStringLiteral("user")}}, pictures);
        OnDeviceFllamaEndpoint endpoint(model);
        return TestUtil::await(TestUtil::catchFailure(contentTextOf(endpoint.streamChat(std::move(p)))));
    }

    OnDeviceModel model;
};

TEST_F(LlamaVisionTest, APictureIsReadThroughTheProjectorBeforeTheReply)
{
    const QString first = reply({visionPictureUrl(1)}, model.projectorPath);
    ASSERT_FALSE(first.isEmpty());
    // The picture reaches the model: the same picture gives the same greedy
    // reply, another picture (or none) another one.
    EXPECT_EQ(reply({visionPictureUrl(1)}, model.projectorPath), first);
    EXPECT_NE(reply({visionPictureUrl(2)}, model.projectorPath), first);
    EXPECT_NE(reply({}, model.projectorPath), first);
    // Two pictures in one message, one of them tall and narrow.
    EXPECT_FALSE(reply({visionPictureUrl(3), visionPictureUrl(4, 7, 90)}, model.projectorPath, 4).isEmpty());
    // The projector stays loaded with the model and goes with it.
    TestUtil::await(LlamaRuntime::instance().unload());
    EXPECT_EQ(reply({visionPictureUrl(1)}, model.projectorPath), first);
}

TEST_F(LlamaVisionTest, PicturesTheEngineCannotReadFailWithASentence)
{
    const QString notAPicture =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray(200, 'x').toBase64());
    const struct {
        QStringList pictures;
        std::optional<QString> projector;
        QString error;
    } cases[] = {
        {{visionPictureUrl(1)},
         std::nullopt,
         QStringLiteral("This model cannot read images: it has no vision projector.")},
        // The text model is no projector.
        {{visionPictureUrl(1)},
         model.localPath,
         QStringLiteral("Could not load the vision projector: ") + *model.localPath},
        {{notAPicture},
         model.projectorPath,
         QStringLiteral("An attached image could not be read. Try another picture.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failure(c.pictures, c.projector), c.error) << c.error.toStdString();
    // The engine is fine afterwards.
    EXPECT_FALSE(reply({visionPictureUrl(1)}, model.projectorPath, 2).isEmpty());
}

// The reply's text, or the failure's sentence after "failed: ".
QCoro::Task<QString> visionOutcome(QCoro::AsyncGenerator<ChatStreamChunk> stream)
{
    try {
        co_return co_await contentTextOf(std::move(stream));
    } catch (const std::exception &e) {
        co_return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
}

TEST_F(LlamaVisionTest, TheFrontRefusesPicturesWithoutAProjectorAndPassesThemWithOne)
{
    AppSettings settings;
    settings.selectedLocalModelId = model.id;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    settings.maxTokens = 8;
    settings.temperature = 0;
    // The runtime's marker typed into the text stays text: still one picture.
    const QString text = QStringLiteral("Describe it ") + LlamaRuntime::imageMarker();
    const auto turn = [&](const OnDeviceModel &m, std::optional<QStringList> pictures) {
        OnDeviceModelFiles::setLookup([m](const QString &) { return std::optional<OnDeviceModel>(m); });
        return TestUtil::await(visionOutcome(OnDeviceLLMService::instance().streamChat(
            {}, OnDeviceChatSettings::of(settings), std::nullopt, text, std::move(pictures))));
    };
    OnDeviceModel withoutProjector = model;
    withoutProjector.projectorPath.reset();
    EXPECT_EQ(turn(withoutProjector, QStringList{visionPictureUrl(5)}),
              QStringLiteral("failed: Vision projector missing for \"Tiny Vision\". Re-download the model from "
                             "On-Device Models. (no projector file)"));
    // Without pictures a vision model answers without its projector.
    const QString plain = turn(withoutProjector, std::nullopt);
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_FALSE(plain.startsWith(QStringLiteral("failed: "))) << plain.toStdString();
    // With one, the picture reaches the model.
    const QString seen = turn(model, QStringList{visionPictureUrl(5)});
    EXPECT_FALSE(seen.startsWith(QStringLiteral("failed: "))) << seen.toStdString();
    EXPECT_NE(seen, plain);
    EXPECT_EQ(turn(model, std::nullopt), plain);
}

TEST(OnDeviceImageTagsTest, OnlyTheLeadingPictureTagsBecomePictures)
{
    const QString marker = LlamaRuntime::imageMarker();
    const QString a = QString::fromLatin1(QByteArray("first").toBase64());
    const QString b = QString::fromLatin1(QByteArray("second").toBase64());
    const struct {
        QString content;
        QList<QByteArray> images;
        QString rest;
    } cases[] = {
        {QStringLiteral("<img src=\"data:image/png;base64,%1\">\n<img src=\"data:image/jpeg;base64,%2\">\n\nHi")
             .arg(a, b),
         {"first", "second"},
         marker + u'\n' + marker + u"\n\nHi"},
        // A tag inside the text is text.
        {QStringLiteral("Look: <img src=\"data:image/png;base64,%1\">").arg(a),
         {},
         QStringLiteral("Look: <img src=\"data:image/png;base64,%1\">").arg(a)},
        // Data that does not decode is dropped with its tag.
        {QStringLiteral("<img src=\"data:image/png;base64,%%%%\">\n<img src=\"data:image/png;base64,%1\">\nHi").arg(a),
         {"first"},
         marker + QStringLiteral("\nHi")},
        {QStringLiteral("No pictures"), {}, QStringLiteral("No pictures")},
    };
    for (const auto &c : cases) {
        QString content = c.content;
        EXPECT_EQ(OnDeviceFllamaEndpoint::_takeLeadingImages(content), c.images) << c.content.toStdString();
        EXPECT_EQ(content, c.rest);
    }
}

} // namespace

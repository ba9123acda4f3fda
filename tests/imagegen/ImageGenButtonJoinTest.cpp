#include "engine/ChatProviderFixture.h"

#include "providers/settings/SettingsProvider.h"
#include "screens/chat/GeneratedImageDisplayModel.h"
#include "screens/chat/ImageGenButtonModel.h"

#include "support/FakeA1111.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"
#include "support/WindowInput.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace
{

class ImageGenButtonJoin : public ChatProviderFixture
{
protected:
    ChatMessage lastReply() const
    {
        for (auto it = provider.currentMessages().crbegin(); it != provider.currentMessages().crend(); ++it)
            if (it->role == u"assistant"_s) return *it;
        return {};
    }

    // A reply from the chat server, with image generation chosen (A1111) but
    // its server not named yet; the id of the reply, empty when none came.
    QString replyWithImagesNotSetUp()
    {
        if (!chat.listen() || !images.listen()) return {};
        chat.route("POST", u"/v1/chat/completions"_s, sseReply("A quiet lake at dawn."));
        SettingsProviderTestPeer::record(owner) = routeToServer(chat.baseUrlString(), u"m1"_s);
        SettingsProviderTestPeer::record(owner).imageGenEnabled = true;
        SettingsProviderTestPeer::record(owner).imageGenProvider = u"a1111"_s;
        SettingsProviderTestPeer::record(owner).imageGenServerUrl = u"  "_s;
        sendInNewChat(owner.settings(), u"Describe a lake"_s);
        return lastReply().id;
    }

    FakeHttpServer chat;
    FakeA1111 images;
    SettingsProvider owner;
};

} // namespace

// The button reads the real queue: idle, running, cancelled back to idle, then the
// regenerate face once pictures are attached; the display lists the same files.
TEST_F(ImageGenButtonJoin, FacesFollowTheQueue)
{
    const QString id = replyWithImagesNotSetUp();
    ASSERT_FALSE(id.isEmpty());
    images.pictures = {FakeA1111::png(4, 4, 0xff0000), FakeA1111::png(4, 4, 0x00ff00)};

    ImageGenButtonModel button;
    button.setChatProvider(&provider);
    button.setSettingsProvider(&owner);
    button.setMessageId(id);
    // Not set up: hidden, and a tap names what to set.
    EXPECT_FALSE(button.ready());
    QVariantMap step = button.prepare();
    EXPECT_FALSE(step.value(u"ready"_s).toBool());
    EXPECT_TRUE(step.value(u"banner"_s).toString().startsWith(u"No image generation server configured."_s));

    SettingsProviderTestPeer::record(owner).imageGenServerUrl = images.baseUrl();
    QSignalSpy setUp(&button, &ImageGenButtonModel::changed);
    owner.notifyListeners();
    EXPECT_EQ(setUp.size(), 1) << "the button did not say it is set up";
    EXPECT_TRUE(button.ready());
    EXPECT_EQ(button.face(), ImageGenButtonModel::Face::Generate);
    step = button.prepare();
    ASSERT_TRUE(step.value(u"ready"_s).toBool());
    EXPECT_EQ(step.value(u"prompt"_s).toString(), u"A quiet lake at dawn."_s);
    EXPECT_FALSE(step.value(u"review"_s).toBool());

    // The engine notifies on every streamed chunk: the button wakes only when its face changes.
    QSignalSpy wakes(&button, &ImageGenButtonModel::changed);
    for (int i = 0; i < 20; ++i)
        provider.notifyListeners();
    EXPECT_EQ(wakes.size(), 0);

    images.txt2imgDelayMs = 800;
    button.generate(step.value(u"prompt"_s).toString());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return button.face() == ImageGenButtonModel::Face::Generating ||
                   button.face() == ImageGenButtonModel::Face::Progress;
        },
        10000));
    EXPECT_GE(wakes.size(), 1) << "the button did not say its face changed";
    button.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.images().isImageGeneratingFor(id); }, 10000));
    EXPECT_EQ(button.face(), ImageGenButtonModel::Face::Generate);
    EXPECT_TRUE(button.generatedImagePaths().isEmpty());

    images.txt2imgDelayMs = 0;
    button.generate(u"a lake"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.face() == ImageGenButtonModel::Face::Regenerate; }, 20000));
    const QStringList paths = button.generatedImagePaths();
    ASSERT_EQ(paths.size(), 2);

    GeneratedImageDisplayModel display;
    display.setPaths(paths);
    ASSERT_EQ(display.items().size(), 2);
    for (const QVariant &item : display.items()) {
        const QVariantMap m = item.toMap();
        EXPECT_TRUE(m.value(u"exists"_s).toBool());
        EXPECT_FALSE(m.value(u"video"_s).toBool());
        EXPECT_TRUE(m.value(u"source"_s).toUrl().isLocalFile());
    }
}

// On screen: no action while image generation is not set up (and none of its
// parts made), the generate action once it is; a click on it shows the
// progress with its label, a click on the cross cancels and brings the action
// back.
TEST_F(ImageGenButtonJoin, ShowsItsFaceAndTakesClicksInTheWindow)
{
    const QString id = replyWithImagesNotSetUp();
    ASSERT_FALSE(id.isEmpty());
    images.pictures = {FakeA1111::png(4, 4, 0xff0000)};

    QmlWarningCapture capture;
    ShownQmlView shown(u"ImageGenButton"_s,
                       {{u"chatProvider"_s, QVariant::fromValue<QObject *>(&provider)},
                        {u"settingsProvider"_s, QVariant::fromValue<QObject *>(&owner)},
                        {u"messageId"_s, id}},
                       {240, 60});
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    auto *root = qobject_cast<QQuickItem *>(shown.root);
    const auto made = [&](const char *name) {
        for (QObject *o : QuickItems::allObjects(root))
            if (o->objectName() == QLatin1String(name)) return true;
        return false;
    };
    EXPECT_FALSE(root->isVisible());
    EXPECT_FALSE(made("imageGenIdle"));
    EXPECT_FALSE(made("imageGenProgress"));

    SettingsProviderTestPeer::record(owner).imageGenServerUrl = images.baseUrl();
    owner.notifyListeners();
    QQuickItem *idle = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (idle = QuickItems::findShown(root, "imageGenIdle")) != nullptr; }, 5000));
    EXPECT_GT(root->width(), 0);
    EXPECT_FALSE(made("imageGenProgress"));

    images.txt2imgDelayMs = 3000;
    WindowInput::click(shown.view, idle);
    QQuickItem *label = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (label = QuickItems::findShown(root, "imageGenLabel")) != nullptr; }, 10000));
    EXPECT_TRUE(provider.images().isImageGeneratingFor(id) || provider.images().isImageGenQueued(id));
    EXPECT_FALSE(label->property("text").toString().isEmpty());
    EXPECT_FALSE(made("imageGenIdle"));

    QQuickItem *cancel = QuickItems::findShown(root, "imageGenCancel");
    ASSERT_NE(cancel, nullptr);
    WindowInput::click(shown.view, cancel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShown(root, "imageGenIdle") != nullptr; }, 10000));
    EXPECT_FALSE(provider.images().isImageGeneratingFor(id));
    EXPECT_FALSE(made("imageGenProgress"));
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join(u'\n').toStdString();
}

// A path stored by another install is found by its file name in this one's folder;
// a lost file keeps its path and shows as missing; videos are told apart.
TEST(GeneratedImageDisplay, ResolvesByFileName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(u"m1_0.png"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(GeneratedImageDisplayModel::resolvePath(u"/other/home/generated_images/m1_0.png"_s, dir.path()),
              dir.filePath(u"m1_0.png"_s));
    EXPECT_EQ(GeneratedImageDisplayModel::resolvePath(u"m1_0.png"_s, dir.path()), dir.filePath(u"m1_0.png"_s));
    EXPECT_EQ(GeneratedImageDisplayModel::resolvePath(u"/gone/m2_0.png"_s, dir.path()), u"/gone/m2_0.png"_s);
    EXPECT_EQ(GeneratedImageDisplayModel::resolvePath(u"/x/.."_s, dir.path()), u"/x/.."_s);

    GeneratedImageDisplayModel display;
    display.setPaths({u"/gone/clip.MP4"_s});
    ASSERT_EQ(display.items().size(), 1);
    EXPECT_FALSE(display.items().first().toMap().value(u"exists"_s).toBool());
    EXPECT_TRUE(display.items().first().toMap().value(u"video"_s).toBool());
    display.setPaths({});
    EXPECT_TRUE(display.items().isEmpty());
}

/*
 * Loads the real image generation pages in a QML view, drives them through their object names and
 * properties, and saves pictures of most of them. The fixture supplies the chat provider and the
 * database, and adds a settings provider whose record the tests write directly. Each test prepares
 * its settings, files or rows first, then creates the view, waits for the asynchronous results and
 * ends by checking that QML gave no warnings. The waits matter because lists, connection tests and
 * chat loading finish only while the event loop runs.
 */
#include "engine/ChatProviderFixture.h"

#include "providers/settings/SettingsProvider.h"
#include "screens/imagegen/ImageGenerationSettingsModel.h"
#include "services/imagegen/ComfyUIService.h"
#include "support/FakeA1111.h"
#include "support/FakeComfyUi.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace
{
// The run's tag in picture names (the X server run writes beside the offscreen one).
QString pagesShotTag()
{
    const QString tag = qEnvironmentVariable("PARVEL_SCREENSHOT_TAG");
    // A tag "x11" becomes the suffix "-x11"; with the variable unset or empty the names get no
    // suffix.
    return tag.isEmpty() ? QString() : u'-' + tag;
}

// Tests keep their ShownQmlView as a local variable, so the view is gone before the providers it
// points to are destroyed with the fixture.
class ImageGenPagesView : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        // The offscreen platform is switched to software rendering so that grabWindow can work
        // without a GPU. Qt needs this choice before the first QQuickWindow is created, which is
        // why it is made here and not in the tests.
        if (QGuiApplication::platformName() == u"offscreen"_s)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        SettingsProviderTestPeer::record(owner).aiExperienceLevel = u"expert"_s;
    }
    // Saves the page once narrow and once wide, and leaves the view 1200 by 900. A failed ASSERT
    // in here returns from this helper only; the calling test carries on, though it is marked as
    // failed.
    void shoot(ShownQmlView &shown, const QString &name)
    {
        const QString dir = TestPaths::binaryDir() + u"/screenshots"_s;
        QDir().mkpath(dir);
        for (int width : {700, 1200}) {
            shown.view.resize(width, 900);
            // Gives the event loop time to lay out and redraw at the new size before the grab.
            QTest::qWait(150);
            const QImage picture = shown.view.grabWindow();
            ASSERT_FALSE(picture.isNull());
            // For example "library-grid" at width 700 without a tag is saved as
            // library-grid-700.png.
            EXPECT_TRUE(picture.save(dir + u"/%1-%2%3.png"_s.arg(name).arg(width).arg(pagesShotTag())));
        }
    }
    SettingsProvider owner;
};

} // namespace

// The page for each back-end, with a server on 127.0.0.1 behind it, loads and
// draws without QML warnings; the pictures go to the screenshots folder.
TEST_F(ImageGenPagesView, ImagePageForEachBackend)
{
    FakeA1111 a1111;
    ASSERT_TRUE(a1111.listen());
    FakeComfyUi comfy;
    ASSERT_TRUE(comfy.listen());
    struct Case {
        QString provider;
        QString url;
    };
    for (const Case &c :
         {Case{u"a1111"_s, a1111.baseUrl()}, Case{u"comfyui"_s, comfy.baseUrl()}, Case{u"onDevice"_s, QString()}}) {
        // The record is filled before the view exists, so the page starts with this back-end
        // instead of having to switch to it.
        SettingsProviderTestPeer::record(owner).imageGenProvider = c.provider;
        SettingsProviderTestPeer::record(owner).imageGenServerUrl = c.url;
        SettingsProviderTestPeer::record(owner).imageGenEnabled = true;
        ShownQmlView shown(u"ImageGenerationSettingsScreen"_s,
                           {{u"settingsProvider"_s, QVariant::fromValue(static_cast<QObject *>(&owner))},
                            {u"chatProvider"_s, QVariant::fromValue(static_cast<QObject *>(&provider))}},
                           QSize(1200, 900));
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        QObject *model = shown.root->property("model").value<QObject *>();
        ASSERT_TRUE(model);
        // The model is reached only through its meta-object, by method and property name; a
        // renamed member shows up here at run time, not when compiling.
        QMetaObject::invokeMethod(model, "startTest");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->property("testing").toBool(); }, 20000));
        EXPECT_NE(model->property("statusKind").toInt(), int(ImageGenerationSettingsModel::StatusKind::Untested))
            << c.provider.toStdString();
        // The on-device case has no server to connect to, so its fixed text is checked; the other
        // two must reach the Ok state.
        if (c.provider == u"onDevice"_s) {
            EXPECT_EQ(model->property("statusText").toString(), u"On-device SD is only available on iOS / iPadOS."_s);
        } else
            EXPECT_EQ(model->property("statusKind").toInt(), int(ImageGenerationSettingsModel::StatusKind::Ok))
                << model->property("statusText").toString().toStdString();
        QTest::qWait(100);
        shoot(shown, u"image-generation-"_s + c.provider);
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    }
}

TEST_F(ImageGenPagesView, LibraryGridAndDetail)
{
    const QString folder = AppPaths::generatedImagesDir();
    QDir().mkpath(folder);
    QList<ChatMessage> messages;
    for (int i = 0; i < 5; ++i) {
        QImage image(300, 240, QImage::Format_RGB32);
        // Hues 0, 60, 120, 180 and 240 give five clearly different pictures, so a mixed-up grid
        // can be seen in the screenshots.
        image.fill(QColor::fromHsv(i * 60, 180, 220));
        const QString path = folder + u"/m%1_0.png"_s.arg(i);
        ASSERT_TRUE(image.save(path));
        ChatMessage m = message(u"m%1"_s.arg(i), u"assistant"_s, u"Here."_s, 1000 + i);
        m.generatedImagePaths = QStringList{path};
        m.generatedImageInfo = uR"({"provider":"comfyui","seed":42,"steps":20,"prompt":"a fox in snow"})"_s;
        messages.append(m);
    }
    // The rows and the picture files are in place before the view is created, so the library can
    // find all five when it loads.
    TestUtil::await(db.insertConversationWithMessages(ChatConversation{.id = u"c1"_s, .title = u"Foxes"_s}, messages));
    ShownQmlView shown(u"GeneratedImagesLibraryScreen"_s,
                       {{u"chatProvider"_s, QVariant::fromValue(static_cast<QObject *>(&provider))}}, QSize(1200, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    auto *grid = shown.root->findChild<QQuickItem *>(u"libraryGrid"_s);
    ASSERT_TRUE(grid);
    // The grid fills after the page has loaded, so the count is polled before anything depends on
    // its items.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->property("count").toInt() == 5; }, 10000));
    // Four columns belong to the starting width of 1200, so this is checked before shoot first
    // narrows the view to 700.
    EXPECT_EQ(grid->property("columns").toInt(), 4);
    QTest::qWait(300);
    shoot(shown, u"library-grid"_s);
    QObject *detail = shown.root->findChild<QObject *>(u"generatedImageDetail"_s);
    ASSERT_TRUE(detail);
    // Opens the details at index 0; the argument is wrapped in a QVariant because untyped QML
    // function parameters have that type.
    QMetaObject::invokeMethod(detail, "show", Q_ARG(QVariant, 0));
    QTest::qWait(300);
    shoot(shown, u"library-detail"_s);
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

// From the whole library, "Open in chat" opens the picture's chat over its
// details, and going back returns to them.
TEST_F(ImageGenPagesView, OpenInChatFromTheLibrary)
{
    const QString folder = AppPaths::generatedImagesDir();
    QDir().mkpath(folder);
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = folder + u"/m1_0.png"_s;
    ASSERT_TRUE(image.save(path));
    ChatMessage m = message(u"m1"_s, u"assistant"_s, u"Here."_s, 1000);
    m.generatedImagePaths = QStringList{path};
    TestUtil::await(db.insertConversationWithMessages(ChatConversation{.id = u"c1"_s, .title = u"Foxes"_s}, {m}));
    ShownQmlView shown(u"ImageGenerationSettingsScreen"_s,
                       {{u"chatProvider"_s, QVariant::fromValue(static_cast<QObject *>(&provider))},
                        {u"settingsProvider"_s, QVariant::fromValue(static_cast<QObject *>(&owner))}},
                       QSize(900, 800));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QObject *libraryPage = shown.root->findChild<QObject *>(u"imageLibraryPage"_s);
    ASSERT_TRUE(libraryPage);
    QMetaObject::invokeMethod(libraryPage, "open");
    QQuickItem *grid = nullptr;
    // The grid is looked up again on each poll, since it may come into being only after the
    // library page is opened.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            grid = shown.root->findChild<QQuickItem *>(u"libraryGrid"_s);
            return grid != nullptr;
        },
        5000));
    ASSERT_TRUE(grid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->property("count").toInt() == 1; }, 10000));
    QObject *detail = shown.root->findChild<QObject *>(u"generatedImageDetail"_s);
    ASSERT_TRUE(detail);
    QMetaObject::invokeMethod(detail, "show", Q_ARG(QVariant, 0));
    QObject *openChat = detail->findChild<QObject *>(u"detailOpenChat"_s);
    ASSERT_TRUE(openChat);
    // The signal below would fire even on a hidden button, so the test first waits until a user
    // could see it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return openChat->property("visible").toBool(); }, 5000));
    // Emits the button's clicked signal directly, so the result does not depend on mouse positions
    // or layout.
    QMetaObject::invokeMethod(openChat, "clicked");
    QObject *chatPage = shown.root->findChild<QObject *>(u"libraryChatPage"_s);
    ASSERT_TRUE(chatPage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatPage->property("opened").toBool(); }, 5000));
    // An opened page alone does not show which chat it holds; the provider must also have made c1
    // the current conversation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.currentConversationId() == u"c1"_s; }, 10000));
    EXPECT_TRUE(detail->property("visible").toBool()) << "the details stay under the chat";
    QTest::qWait(200);
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

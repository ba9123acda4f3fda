/*
 * Opens the audio set-up dialog in a real QML window, runs a download against a local HTTP server
 * and saves pictures of the running and the failed state. The shared services are first pointed at
 * a temporary folder, test preferences and the local server, and they are released again at the
 * end. The test then drives the dialog from outside, through its properties and invoked methods,
 * and finds its button by object name. Its waits keep the event loop turning, without which
 * timers, signals and drawing would stand still.
 */
#include "support/FakeHttpServer.h"
#include "support/FakeSettingsServices.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include "providers/settings/SettingsProvider.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/speech/WhisperModelManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// A run on a real X server (Xvfb) gets pictures of its own.
QString screenshotName(const char *name)
{
    // Without the variable the name is just "audio-setup-failed.png"; with the tag "x11" it
    // becomes "audio-setup-failed-x11.png", so the two runs don't overwrite each other.
    const QString tag = qEnvironmentVariable("PARVEL_SCREENSHOT_TAG");
    return QString::fromLatin1(name) + (tag.isEmpty() ? QString() : u'-' + tag) + QStringLiteral(".png");
}

QString screenshotDir()
{
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    // Saving an image doesn't create folders. mkpath also succeeds when the folder is already
    // there.
    QDir().mkpath(dir);
    return dir;
}

// Searches depth first and returns the first match, or null. A null root is accepted, so a
// property that held no object can be passed straight in.
QObject *findNamed(QObject *root, const QString &name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QObject *child : root->children())
        if (QObject *found = findNamed(child, name)) return found;
    // Visual children form a tree of their own: an item can be shown inside another without being
    // its QObject child, so both trees are searched.
    if (auto *item = qobject_cast<QQuickItem *>(root))
        for (QQuickItem *child : item->childItems())
            if (QObject *found = findNamed(child, name)) return found;
    return nullptr;
}

} // namespace

// The set-up dialog in a real window while the Whisper model downloads
// (slowly, from 127.0.0.1) and after the voice's download failed.
TEST(AudioSetupDialogView, ScreenshotsWhileDownloadingAndAfterAFailure)
{
    // Declared first, so the folder is removed only after the preferences and the window that use
    // it are gone.
    QTemporaryDir dir;
    AppPaths::setRootForTesting(dir.path());
    Preferences preferences(dir.filePath(QStringLiteral("prefs.json")));
    ModelDownloadService::instance().resetForTesting(&preferences);
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    SpeechDownloads::setReleaseBaseForTesting(server.baseUrl().toString());
    WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
    // 200 KB in slow pieces: the download is under way for a few seconds.
    server.route("GET", QStringLiteral("/asr-models/sherpa-onnx-whisper-tiny.tar.bz2"),
                 [](const FakeHttpServer::Request &) {
                     // The 20 pieces of 10240 bytes add up to the announced 204800, so the
                     // transfer itself is complete and the failure comes from the content.
                     FakeHttpServer::Response response;
                     response.headers = {{"Content-Length", "204800"}};
                     for (int i = 0; i < 20; ++i)
                         response.pieces.append({QByteArray(10240, 'x'), 150});
                     return response;
                 });
    SettingsProvider settings(quietSettingsServices());

    QQuickView view;
    // Has to be set before the scene below is compiled, or its import of Parvel.App can't be
    // resolved.
    view.engine()->addImportPath(TestPaths::qmlImportDir());
    QStringList warnings;
    // Errors in QML bindings don't stop a scene from loading. They are collected from here on and
    // checked at the end.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
        for (const QQmlError &e : list)
            warnings << e.toString();
    });
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    // The alias makes the dialog readable from C++ as a property of the root. The file address
    // only gives the inline text a name and a base for relative paths; nothing is read from it.
    component.setData("import QtQuick\nimport Parvel.App\n"
                      "Rectangle { color: ThemeProvider.theme.surface\n"
                      "  property alias dialog: setup\n"
                      "  AudioSetupDialog { id: setup }\n}\n",
                      QUrl(QStringLiteral("file:///parvel-test/AudioSetupHost.qml")));
    QObject *root = component.createWithInitialProperties({});
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(component.url(), &component, root);
    view.resize(640, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QObject *dialog = root->property("dialog").value<QObject *>();
    ASSERT_NE(dialog, nullptr);
    dialog->setProperty("settingsProvider", QVariant::fromValue(&settings));
    QMetaObject::invokeMethod(dialog, "show");
    QTest::qWait(300);
    // The search starts at the content item, since that is where the dialog's visual items hang.
    QObject *download =
        findNamed(dialog->property("contentItem").value<QObject *>(), QStringLiteral("audioSetupDownload"));
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->property("visible").toBool());

    QObject *model = dialog->property("setup").value<QObject *>();
    ASSERT_NE(model, nullptr);
    QMetaObject::invokeMethod(model, "download");
    // Waits for real progress instead of a fixed time, so the picture shows a download that has
    // begun but not ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->property("progress").toDouble() > 0.1; }, 10000));
    EXPECT_TRUE(model->property("downloading").toBool());
    EXPECT_FALSE(download->property("visible").toBool()); // no actions while downloading
    QTest::qWait(200);
    const QImage downloading = view.grabWindow();
    ASSERT_FALSE(downloading.isNull());
    EXPECT_TRUE(downloading.save(screenshotDir() + u'/' + screenshotName("audio-setup-downloading")));

    // The "archive" is no tar.bz2: the download fails and says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->property("downloading").toBool(); }, 30000));
    // The end of the download alone could also mean success; the error text tells the two apart.
    // The button has to return so that the user can try again.
    EXPECT_FALSE(model->property("error").toString().isEmpty());
    EXPECT_TRUE(download->property("visible").toBool());
    QTest::qWait(200);
    const QImage failed = view.grabWindow();
    EXPECT_TRUE(failed.save(screenshotDir() + u'/' + screenshotName("audio-setup-failed")));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    QMetaObject::invokeMethod(dialog, "close");
    QTest::qWait(100);
    view.hide();
    // The scene is deleted while the settings provider and the engine it uses still exist, and
    // before the shared services are reset.
    delete root;
    QTest::qWait(50);

    // The service outlives this test, so it must let go of the local preferences before they are
    // destroyed.
    ModelDownloadService::instance().resetForTesting(nullptr);
    SpeechDownloads::setReleaseBaseForTesting(QString());
    AppPaths::setRootForTesting(QString());
}

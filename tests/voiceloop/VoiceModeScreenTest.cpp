// The chat screen swaps its composer for the voice panel once voice mode opens.
#include "chatscreen/ChatScreenFixture.h"
#include "support/FakePrivacyHost.h"
#include "support/QuickItems.h"
#include "support/TestPaths.h"

#include "providers/ThemeProvider.h"
#include "screens/chat/ChatScreenModel.h"
#include "services/channels/MethodChannel.h"
#include "services/speech/WhisperModelManager.h"
#include "services/storage/AppPaths.h"
#include "support/SettingsProviderTestPeer.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Loads the ChatScreen QML in a window and checks that composer and voice panel replace each other
// when voice mode opens, is closed from the panel or is refused by the audio set-up. Both tests
// write a tiny Whisper model to disk, put the voice settings into the provider's record, store a
// conversation and create the screen from a short inline component. They then drive the screen's
// own model, read from its "model" property, and look up the visible items by name. The screen
// uses the fixture's chat and settings, so each test deletes it while those still exist.
class VoiceModeScreen : public ChatScreenFixture
{
};

} // namespace

TEST_F(VoiceModeScreen, TheSwitchShowsThePanelAndItsCloseButtonTheComposer)
{
    // A user whose voice set-up is complete: a Whisper model is on disk.
    const QString tiny = QDir(AppPaths::supportDir()).filePath(QStringLiteral("stt_models/sherpa-onnx-whisper-tiny"));
    QDir().mkpath(tiny);
    for (const char *name : {"tiny-encoder.onnx", "tiny-decoder.onnx", "tiny-tokens.txt"}) {
        QFile f(QDir(tiny).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
    SettingsProviderTestPeer::record(*settings).hasCompletedAudioSetup = true;
    SettingsProviderTestPeer::record(*settings).voiceSttProvider = QStringLiteral("whisper");
    SettingsProviderTestPeer::record(*settings).voiceTtsProvider = QStringLiteral("native");
    // The assignments above go straight into the record; this call then announces all of them at
    // once.
    settings->notifyListeners();
    storeConversation(QStringLiteral("c1"),
                      {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), 1),
                       message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Hello!"), 2)});
    FakePrivacyHost privacy;

    QQuickView view;
    view.engine()->addImportPath(TestPaths::qmlImportDir());
    QStringList warnings;
    // Connected before the component is built, so warnings raised during creation are caught as
    // well; the list is judged at the end of the test.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
        for (const QQmlError &e : list)
            warnings << e.toString();
    });
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // The window's own colour shows wherever the screen paints nothing, so it follows the theme
    // and the screenshot gets a matching background.
    view.setColor(ThemeProvider::instance().dark() ? QColor(0x0E1117) : QColor(Qt::white));
    QQmlComponent component(view.engine());
    // The source is the text given here. The URL only serves as its base address and as its name
    // in messages; no such file is read.
    component.setData("import Parvel.App\nChatScreen {}\n", QUrl(QStringLiteral("file:///parvel-test/Chat.qml")));
    // Initial properties are set before creation completes, so the screen has its providers and
    // its conversation from the start and does not first run on null ones.
    QObject *root = component.createWithInitialProperties(
        {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&chat)},
         {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(settings.get())},
         {QStringLiteral("conversationId"), QStringLiteral("c1")}});
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(component.url(), &component, root);
    view.resize(760, 720);
    view.show();
    auto *item = qobject_cast<QQuickItem *>(root);
    auto *model = root->property("model").value<ChatScreenModel *>();
    ASSERT_NE(model, nullptr);
    // Both stored messages, "Hi" and "Hello!", must have arrived before the screen counts as
    // loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentMessages().size() == 2; }, 5000));
    ASSERT_TRUE(QuickItems::findShown(item, "chatComposer"));

    model->requestVoiceMode(true); // the header's switch
    // Model, panel item and the chat's flag are waited for one after the other, because each may
    // need further turns of the event loop after the one before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->voiceMode(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShown(item, "voiceInputPanel") != nullptr; }, 5000));
    // No further wait here: once the panel is shown, the composer must already be gone.
    EXPECT_FALSE(QuickItems::findShown(item, "chatComposer"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat._voicePanelActive; }, 5000));
    // Lets the panel finish drawing. The picture below is only checked to have been written, not
    // compared with a stored one.
    QTest::qWait(300);
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(view.grabWindow().save(dir + QStringLiteral("/voice-mode-chat.png")));

    // The panel's close button: voice mode ends, the composer is back, the panel is gone.
    QObject *panel = QuickItems::findShown(item, "voiceInputPanel");
    ASSERT_NE(panel, nullptr);
    // The panel has a model of its own, apart from the screen's. It is held as a plain QObject and
    // called by method name, so a misspelt name would not stop the build: it would show as a
    // timeout in the wait for voiceMode to end.
    QObject *loop = panel->property("model").value<QObject *>();
    ASSERT_NE(loop, nullptr);
    QMetaObject::invokeMethod(loop, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->voiceMode(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShown(item, "chatComposer") != nullptr; }, 5000));
    // The flag in the chat must fall again too, or the chat would go on treating the closed panel
    // as active.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !chat._voicePanelActive; }, 5000));
    // Warnings of the screens drawn here (other screens' own are theirs to mend).
    const QStringList ours = warnings.filter(QRegularExpression(QStringLiteral("screens/voice/|ChatScreen\\.qml")));
    EXPECT_TRUE(ours.isEmpty()) << ours.join(u'\n').toStdString();
    // The screen goes first, while the engine, chat and settings it uses are alive. The wait then
    // runs the event loop, so that events and deferred deletions it left behind are handled here.
    delete root;
    QTest::qWait(50);
}

// A screen opened to start in voice mode shows the panel at once and keeps it
// only when the audio set-up agrees; refused, the composer comes back.
TEST_F(VoiceModeScreen, StartingInVoiceModeWaitsForTheAudioSetUp)
{
    const QString tiny = QDir(AppPaths::supportDir()).filePath(QStringLiteral("stt_models/sherpa-onnx-whisper-tiny"));
    QDir().mkpath(tiny);
    for (const char *name : {"tiny-encoder.onnx", "tiny-decoder.onnx", "tiny-tokens.txt"}) {
        QFile f(QDir(tiny).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
    storeConversation(QStringLiteral("c1"),
                      {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), 1)});
    FakePrivacyHost privacy;
    // The model is on disk for both rows, so only the earlier set-up and the dialog's answer
    // decide the outcome.
    const struct {
        const char *name;
        bool setUpBefore;
        const char *dialogAnswer; // nullptr: no dialog
        bool staysInVoice;
    } cases[] = {
        {"set up before", true, nullptr, true},
        {"first use, dialog cancelled", false, "cancelled", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each row because the provider is shared: the first row's completed
        // set-up would otherwise carry over and keep the second row's dialog from appearing.
        SettingsProviderTestPeer::record(*settings).hasCompletedAudioSetup = c.setUpBefore;
        SettingsProviderTestPeer::record(*settings).voiceSttProvider = QStringLiteral("whisper");
        SettingsProviderTestPeer::record(*settings).voiceTtsProvider = QStringLiteral("native");
        settings->notifyListeners();
        // Each row needs a fresh screen, since starting in voice mode is an initial property.
        QQuickView view;
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        QQmlComponent component(view.engine());
        component.setData("import Parvel.App\nChatScreen {}\n", QUrl(QStringLiteral("file:///parvel-test/Voice.qml")));
        QObject *root = component.createWithInitialProperties(
            {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&chat)},
             {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(settings.get())},
             {QStringLiteral("conversationId"), QStringLiteral("c1")},
             {QStringLiteral("startInVoiceMode"), true},
             {QStringLiteral("initialVoiceText"), QStringLiteral("Hello there")}});
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        view.setContent(component.url(), &component, root);
        view.resize(760, 720);
        view.show();
        auto *item = qobject_cast<QQuickItem *>(root);
        auto *model = root->property("model").value<ChatScreenModel *>();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->property("initialVoiceText").toString(), QStringLiteral("Hello there"));
        // Attached only once the screen exists, so the test relies on the dialog being requested
        // later, from the event loop; a request sent during creation would be missed.
        QSignalSpy dialog(model, &ChatScreenModel::audioSetupRequested);
        // Holds for both rows: the panel is there before the set-up has answered, even when the
        // answer will be a refusal.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShown(item, "voiceInputPanel") != nullptr; }, 5000));
        if (c.dialogAnswer) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.count() > 0; }, 5000));
            model->audioSetupFinished(QString::fromLatin1(c.dialogAnswer));
        }
        if (c.staysInVoice) {
            // Staying in voice mode gives no event to wait for, so 200 ms are left in which a late
            // refusal would bring the composer back.
            QTest::qWait(200);
            EXPECT_TRUE(model->voiceMode());
            EXPECT_FALSE(QuickItems::findShown(item, "chatComposer"));
        } else {
            // The composer is waited for first; once it is visible, the model must already have
            // left voice mode.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShown(item, "chatComposer") != nullptr; }, 5000));
            EXPECT_FALSE(model->voiceMode());
        }
        delete root;
        QTest::qWait(50);
    }
}

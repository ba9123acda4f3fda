// The words the window shows, read off the composed app: the settings list in
// English as it is written (section headers in capitals, the rows' subtitles,
// the navigation's titles, the parameter form's section labels), a failed
// connection in German, where the transport's English text ("Connection
// refused") comes with a German sentence that says what it means, and a failed
// import in German.
#include "ComposedApp.h"

#include "l10n/MessageCatalogue.h"
#include "screens/export/ChatDataTransferModel.h"
#include "screens/export/FileDialogBridge.h"
#include "screens/welcome/WelcomeWizardModel.h"
#include "support/WindowInput.h"

#include <QFile>
#include <QSignalSpy>

using namespace ComposedAppSupport;

namespace
{

QString german(const char *key)
{
    const QString *text = MessageCatalogue::forLanguage(QStringLiteral("de")).text(QString::fromLatin1(key));
    return text ? *text : QString();
}

class ShownTexts : public ComposedApp
{
protected:
    void TearDown() override
    {
        ComposedApp::TearDown();
        AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    }

    static void storeSetting(const char *key, const nlohmann::ordered_json &value)
    {
        auto stored = nlohmann::ordered_json::parse(
            Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString());
        stored[key] = value;
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(stored.dump()));
    }

    // True once `item` has kept its place in the window over several frames.
    static bool cameToRest(QQuickItem *item)
    {
        QPointF last(-1e9, -1e9);
        int still = 0;
        return QTest::qWaitFor(
            [&] {
                const QPointF now = item->mapToScene(QPointF(0, 0));
                still = now == last ? still + 1 : 0;
                last = now;
                return still >= 5;
            },
            5000);
    }

    // Every visible text under `root`, for the failure messages.
    static QStringList textsUnder(QQuickItem *root)
    {
        QStringList texts;
        for (QObject *object : QuickItems::allObjects(root)) {
            auto *item = qobject_cast<QQuickItem *>(object);
            const QVariant text = object->property("text");
            if (item && item->isVisible() && text.typeId() == QMetaType::QString && !text.toString().isEmpty())
                texts.append(text.toString());
        }
        return texts;
    }
};

TEST_F(ShownTexts, TheSettingsListReadsAsWrittenInEnglish)
{
    storeSetting("aiExperienceLevel", "power"); // the advanced rows too
    startApp();
    ASSERT_EQ(AppLocalizations::instance().localeName(), QStringLiteral("en"));
    shellModel()->switchTab(DesktopShellModel::Settings);
    QQuickItem *hub = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (hub = shown("shellSettings")) != nullptr; }, 10000));
    dismissGetReady(2000);
    closeModelSheet();
    QQuickItem *pane = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (pane = QuickItems::findShown(hub, "settingsDetailPane")) != nullptr; }, 5000));

    // Headers as the list draws them, whatever case the catalogue stores.
    const char *const expected[] = {
        "SERVER", "MODELS", "APPEARANCE", "LANGUAGE", "DATA", "ADVANCED FEATURES", "LEGAL", "SUPPORT",
        // Row titles and subtitles.
        "Temperature, tokens, penalties", "Default Prompt", "Theme, backgrounds, avatars",
        "Text-to-speech, voice input, and voice mode", "System Default", "Encrypted backup & restore",
        "Usage stats, tokens & model insights", "Memories", "Display model architecture and runtime", "Idle TTL",
        "Terms and conditions", "Version history & updates", "Support / Feature Requests"};
    QStringList missing;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            missing.clear();
            for (const char *text : expected)
                if (!QuickItems::findShownWith(pane, "text", QString::fromUtf8(text)))
                    missing.append(QString::fromUtf8(text));
            return missing.isEmpty();
        },
        5000))
        << "not shown: " << missing.join(QStringLiteral(" | ")).toStdString()
        << "\nshown: " << textsUnder(pane).join(QStringLiteral(" | ")).toStdString();
    // The list is read to its end as a person reads it, by the wheel: the last header comes into view.
    QQuickItem *support = QuickItems::findShownWith(pane, "text", QStringLiteral("SUPPORT"));
    const QRectF paneRect = WindowInput::sceneRect(pane);
    for (int i = 0; i < 40 && !paneRect.contains(WindowInput::sceneRect(support)); ++i)
        WindowInput::wheel(*view, paneRect.center().toPoint(), -3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paneRect.contains(WindowInput::sceneRect(support)); }, 3000));

    // The navigation titles a section's capitals as a title, the header's switch says "Advanced".
    QQuickItem *nav = QuickItems::findShown(hub, "settingsNav");
    ASSERT_NE(nav, nullptr);
    for (const char *title : {"Server", "Models", "Appearance", "Data", "Advanced Features", "Legal", "Support"})
        EXPECT_NE(QuickItems::findShownWith(nav, "text", QString::fromUtf8(title)), nullptr) << title;
    EXPECT_EQ(QuickItems::findShownWith(nav, "text", QStringLiteral("ADVANCED FEATURES")), nullptr);
    EXPECT_NE(QuickItems::findShownWith(hub, "text", QStringLiteral("Advanced")), nullptr);
    screenshot(QStringLiteral("app-settings-list-texts"));

    // The parameter form titles its capital section labels: opened by clicks on the navigation.
    QQuickItem *group = QuickItems::findShownWith(nav, "text", QStringLiteral("Models"));
    ASSERT_NE(group, nullptr);
    if (!QuickItems::findShownWith(nav, "text", QStringLiteral("Model Parameters"))) {
        WindowInput::click(*view, group);
    }
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (entry = QuickItems::findShownWith(nav, "text", QStringLiteral("Model Parameters"))); }, 5000));
    // The group opens with a motion: the entry is clicked where it comes to rest.
    ASSERT_TRUE(cameToRest(entry));
    WindowInput::click(*view, entry);
    QStringList absent;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            absent.clear();
            for (const char *label : {"Token Limits", "Generation Parameters", "Model Loading Config"})
                if (!QuickItems::findShownWith(view->contentItem(), "text", QString::fromUtf8(label)))
                    absent.append(QString::fromUtf8(label));
            return absent.isEmpty();
        },
        5000))
        << "not shown: " << absent.join(QStringLiteral(" | ")).toStdString()
        << "\nshown: " << textsUnder(view->contentItem()).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("MODEL LOADING CONFIG")), nullptr);
}

// A German user connects LM Studio in the wizard at an address where nothing
// listens: the sheet says so in German, the transport's details beside it in
// German too.
TEST_F(ShownTexts, AFailedConnectionReadsInGermanDetailsIncluded)
{
    storeSetting("hasCompletedOnboarding", false);
    storeLocale("de");
    launchApp({1178, 774});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rootItem()->findChild<WelcomeWizardModel *>() && shown("wizardContinue"); }, 30000));
    ASSERT_EQ(AppLocalizations::instance().localeName(), QStringLiteral("de"));
    QTest::qWait(500); // the page settles

    QQuickItem *card = QuickItems::findShownWith(rootItem(), "text", german("onboardingConnectComputerTitle"));
    ASSERT_NE(card, nullptr) << textsUnder(rootItem()).join(QStringLiteral(" | ")).toStdString();
    WindowInput::click(*view, card);
    QQuickItem *lmStudio = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (lmStudio = QuickItems::findShownWith(rootItem(), "text", QStringLiteral("LM Studio"))); }, 5000));
    QTest::qWait(500);
    WindowInput::click(*view, lmStudio);
    QQuickItem *connect = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (connect = shown("connectSheetButton")) != nullptr; }, 5000));
    QTest::qWait(500);
    // The stored address, a local port where nothing listens, is filled in.
    const QUrl stored(settings()->settings().serverUrl);
    ASSERT_NE(QuickItems::findShownWith(view->contentItem(), "text", QString::number(stored.port())), nullptr)
        << stored.toString().toStdString()
        << " not in: " << textsUnder(rootItem()).join(QStringLiteral(" | ")).toStdString();
    WindowInput::click(*view, connect);

    const QString sentence = german("transportRefused");
    const QString details = german("connectionFailedMessage") + QStringLiteral(": ") + german("transportDetailRefused");
    ASSERT_FALSE(sentence.isEmpty());
    QQuickItem *status = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QObject *object : QuickItems::allObjects(rootItem())) {
                auto *item = qobject_cast<QQuickItem *>(object);
                if (item && item->isVisible() && item->property("text").toString().contains(sentence)) {
                    status = item;
                    return true;
                }
            }
            return false;
        },
        15000))
        << textsUnder(rootItem()).join(QStringLiteral(" | ")).toStdString();
    const QString text = status->property("text").toString();
    // Before, the sheet showed only Qt's English words, and later its details still.
    EXPECT_TRUE(text.startsWith(sentence)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('(') + details + QLatin1Char(')'))) << text.toStdString();
    for (const char *english : {"Connection", "refused", "failed"})
        EXPECT_FALSE(text.contains(QLatin1String(english), Qt::CaseInsensitive))
            << "English in the German message: " << text.toStdString();
    screenshot(QStringLiteral("app-connect-refused-de"));
}

// A German user imports a file that holds no chat: the message says so in
// German and names the file, where before the importer's English stood.
TEST_F(ShownTexts, AnImportOfAFileWithNoChatSaysSoInGerman)
{
    storeLocale("de");
    startApp();
    ASSERT_EQ(AppLocalizations::instance().localeName(), QStringLiteral("de"));
    QQuickItem *rail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rail = shown("railSettings")) != nullptr; }, 10000));
    WindowInput::click(*view, rail);
    QQuickItem *hub = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (hub = shown("shellSettings")) != nullptr; }, 10000));
    dismissGetReady(3000);
    closeModelSheet();
    QQuickItem *nav = QuickItems::findShown(hub, "settingsNav");
    ASSERT_NE(nav, nullptr);
    QQuickItem *data = QuickItems::findShownWith(nav, "text", german("dataSection"));
    ASSERT_NE(data, nullptr) << textsUnder(nav).join(QStringLiteral(" | ")).toStdString();
    WindowInput::click(*view, data);
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = shown("settingsRow_data.import")) != nullptr; }, 20000));
    // The list scrolls the section into view: the row is clicked where it comes to rest.
    ASSERT_TRUE(cameToRest(row));
    FileDialogBridge *bridge = nullptr;
    for (QObject *object : QuickItems::allObjects(view->contentItem()))
        if (auto *transfer = qobject_cast<ChatDataTransferModel *>(object)) bridge = transfer->dialogs();
    ASSERT_NE(bridge, nullptr);
    QSignalSpy asked(bridge, &FileDialogBridge::openRequested);
    WindowInput::click(*view, row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; }, 15000)) << "no file was asked for";

    const qsizetype chats = TestUtil::await(DatabaseService{}.getAllConversations()).size();
    const QString path = home.filePath(QStringLiteral("notes.md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Shopping: milk, bread\n");
    file.close();
    bridge->acceptOpen({QUrl::fromLocalFile(path)});
    const QString said =
        german("importFailed") + u": " +
        AppLocalizations::instance().format(QStringLiteral("importFileUnparsable"),
                                            {{QStringLiteral("fileName"), QStringLiteral("notes.md")}});
    ASSERT_TRUE(said.startsWith(QStringLiteral("Import fehlgeschlagen: ")));
    EXPECT_FALSE(said.contains(QStringLiteral("Failed to parse"))) << said.toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShownWith(view->contentItem(), "text", said) != nullptr; }, 10000))
        << said.toStdString()
        << " not in: " << textsUnder(view->contentItem()).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(TestUtil::await(DatabaseService{}.getAllConversations()).size(), chats);
}

} // namespace

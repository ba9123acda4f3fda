// The Tools Calling page drawn in a window: which sections each mode shows and
// where, the page in the settings hub's two forms, its dialogs, no request
// while it opens, and pictures at two widths for a person to look at.
#include "support/FakeSettingsServices.h"

#include "l10n/AppLocalizations.h"
#include "providers/ThemeProvider.h"
#include "support/FakeHttpServer.h"
#include "support/QuickItems.h"
#include "support/SettledWindow.h"
#include "support/ShownQmlView.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"
#include "tools/screens/McpImportModel.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// Reduces the lookup to yes or no: a null from findShown means that no shown item has this name.
bool toolItemShown(QQuickItem *root, const char *name)
{
    return QuickItems::findShown(root, name) != nullptr;
}

// The item's top edge in the window.
qreal toolSceneY(QQuickItem *item)
{
    return item->mapToScene(QPointF(0, 0)).y();
}

// Counts the distinct colours on a grid of every seventh pixel, which is enough to tell a drawn
// page from a blank one. A 700 by 1500 picture gives 100 columns and 215 rows, so 21500 samples.
// An empty image never enters the loops and gives 0.
int toolColourCount(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// GoogleTest builds a new fixture object for each test, so settings changed through the provider
// in one test do not carry over to the next. The localizations, in contrast, are reached through a
// shared instance, which is why SetUp sets the language each time.
class ToolSettingsScreenView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
        // Advanced mode is the starting point because the limit and advanced sections are absent
        // in beginner mode. Tests that need beginner mode switch it off themselves.
        provider.setAdvancedSettings(true);
    }
    // Builds the named QML type in a window with the fixture's provider as its settingsProvider,
    // replacing a value the caller may have put under that key. The provider goes in as a plain
    // pointer, so the returned view must not outlive the fixture; the tests keep it in a local
    // variable.
    std::unique_ptr<ShownQmlView> show(const QString &type, QSize size, QVariantMap properties = {})
    {
        properties.insert(QStringLiteral("settingsProvider"), QVariant::fromValue(&provider));
        auto view = std::make_unique<ShownQmlView>(type, properties, size);
        // A page that failed to load has nothing to settle, so the wait is skipped and the caller
        // finds the reason in view->error. A page that keeps moving is recorded as a failure, but
        // the view is still returned.
        if (view->error.isEmpty()) EXPECT_TRUE(SettledWindow::waitSettled(view->view)) << "the page keeps moving";
        return view;
    }

    // Must stay declared before the provider: members are initialised in this order, and the
    // provider's initialiser calls fake.make(). Destruction runs in reverse, so the provider goes
    // first.
    FakeSettingsServices fake;
    SettingsProvider provider{fake.make()};
};

} // namespace

// Takes one open page through four combinations of mode and tool switch, so the sections have to
// react to changes and not merely start out right.
TEST_F(ToolSettingsScreenView, SectionsFollowTheModeAndTheToolSwitch)
{
    struct Case {
        bool advanced;
        bool toolUse;
        QStringList shown;
    };
    // The names checked in each case. A name missing from a case's shown list must be hidden, so a
    // new section has to be added here before its absence is tested at all.
    const QStringList all{"toolCallingSection",   "toolBuiltInSection", "searxngRow",          "toolIntegratedSection",
                          "toolEphemeralSection", "toolLimitSection",   "toolAdvancedSection", "toolHelpSection"};
    const Case cases[] = {
        {false, true, {"toolBuiltInSection"}},
        // Beginners see the built-in tools even with tool calling off.
        {false, false, {"toolBuiltInSection"}},
        {true, false, {"toolCallingSection", "toolAdvancedSection", "toolHelpSection"}},
        {true, true, all},
    };
    auto view = show(QStringLiteral("ToolSettingsScreen"), QSize(1000, 2400));
    ASSERT_TRUE(view->error.isEmpty()) << view->error.toStdString();
    for (const Case &c : cases) {
        provider.setAdvancedSettings(c.advanced);
        provider.applyChanges({.enableToolUse = c.toolUse});
        // True once all the names match in both directions. With advanced on and tool use off, a
        // searxngRow that is still shown gives true against an expected false, so the wait goes
        // on.
        const auto sectionsFollow = [&] {
            for (const QString &name : all)
                if (toolItemShown(view->item(), name.toLatin1().constData()) != c.shown.contains(name)) return false;
            return true;
        };
        (void)QTest::qWaitFor(sectionsFollow, 5000);
        // The result of the wait is dropped because this loop repeats the comparison name by name.
        // After a timeout the failure then tells which section was wrong and in which mode.
        for (const QString &name : all)
            EXPECT_EQ(toolItemShown(view->item(), name.toLatin1().constData()), c.shown.contains(name))
                << name.toStdString() << " advanced=" << c.advanced << " toolUse=" << c.toolUse;
    }
    EXPECT_TRUE(view->warnings.isEmpty()) << view->warnings.join(u'\n').toStdString();
}

// Compares scene positions at two window widths: side by side at 1000, stacked at 700.
TEST_F(ToolSettingsScreenView, ToolCallLimitStandsBesideBuiltInToolsOnlyWhenWide)
{
    // The limit section needs both advanced mode, set in SetUp, and tool use. Without this line
    // the lookups below would find nothing.
    provider.applyChanges({.enableToolUse = true});
    {
        // The braces end this view's life before the narrow one is made, so the two layouts never
        // exist together.
        auto wide = show(QStringLiteral("ToolSettingsScreen"), QSize(1000, 2400));
        QQuickItem *builtIn = QuickItems::findShown(wide->item(), "toolBuiltInSection");
        QQuickItem *limit = QuickItems::findShown(wide->item(), "toolLimitSection");
        ASSERT_TRUE(builtIn && limit);
        EXPECT_DOUBLE_EQ(toolSceneY(limit), toolSceneY(builtIn));
        // The limit section must start to the right of the built-in section's right edge. Equal
        // top edges alone would also hold for two sections drawn over each other.
        EXPECT_GT(limit->mapToScene(QPointF(0, 0)).x(), builtIn->mapToScene(QPointF(0, 0)).x() + builtIn->width());
        EXPECT_TRUE(wide->warnings.isEmpty()) << wide->warnings.join(u'\n').toStdString();
    }
    auto narrow = show(QStringLiteral("ToolSettingsScreen"), QSize(700, 3000));
    QQuickItem *ephemeral = QuickItems::findShown(narrow->item(), "toolEphemeralSection");
    QQuickItem *limit = QuickItems::findShown(narrow->item(), "toolLimitSection");
    QQuickItem *advanced = QuickItems::findShown(narrow->item(), "toolAdvancedSection");
    ASSERT_TRUE(ephemeral && limit && advanced);
    // The 1 leaves a pixel for rounding. If the ephemeral section starts at 500 and is 200 high,
    // the limit section must start below 699, so one placed flush at 700 passes.
    EXPECT_GT(toolSceneY(limit), toolSceneY(ephemeral) + ephemeral->height() - 1);
    EXPECT_LT(toolSceneY(limit), toolSceneY(advanced));
    EXPECT_TRUE(narrow->warnings.isEmpty()) << narrow->warnings.join(u'\n').toStdString();
}

// The same page is reached in two ways: as the embedded pane of the wide hub, chosen by
// initialNavId, and as a page of its own after a click on a row of the narrow list. The embedded
// property tells the two forms apart.
TEST_F(ToolSettingsScreenView, OpensInTheHubPaneAndAsAPageOfTheNarrowList)
{
    auto hub =
        show(QStringLiteral("SettingsScreen"), QSize(1200, 800),
             {{QStringLiteral("embedded"), true}, {QStringLiteral("initialNavId"), QStringLiteral("advanced.tools")}});
    ASSERT_TRUE(hub->error.isEmpty()) << hub->error.toStdString();
    QQuickItem *embedded = QuickItems::findShown(hub->item(), "toolSettingsScreen");
    ASSERT_TRUE(embedded);
    EXPECT_TRUE(embedded->property("embedded").toBool());
    EXPECT_TRUE(hub->warnings.isEmpty()) << hub->warnings.join(u'\n').toStdString();
    const QString pictures = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(pictures);
    hub->view.grabWindow().save(pictures + QStringLiteral("/tools-in-settings-hub.png"));

    // The hub view is still alive here, so two windows share one provider for the rest of the
    // test.
    auto narrow = show(QStringLiteral("SettingsScreen"), QSize(600, 900));
    ASSERT_TRUE(narrow->error.isEmpty()) << narrow->error.toStdString();
    QQuickItem *row =
        QuickItems::findShownWith(narrow->item(), "objectName", QStringLiteral("settingsRow_advanced.tools"));
    ASSERT_TRUE(row);
    // The row no longer says the screen is missing.
    EXPECT_NE(row->property("subtitle").toString(),
              AppLocalizations::instance().text(QStringLiteral("settingsComingHere")));
    // Emits the row's signal by name instead of sending a mouse event, so the test does not depend
    // on where the row lies in the window.
    QMetaObject::invokeMethod(row, "clicked");
    QQuickItem *page = nullptr;
    // The lambda stores what it finds in page on each poll, so page is set as soon as the wait
    // succeeds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = QuickItems::findShown(narrow->item(), "toolSettingsScreen")) != nullptr; }, 5000));
    EXPECT_FALSE(page->property("embedded").toBool());
    // Going back may destroy the page, so its pointer is not used after this call. The wait below
    // looks the page up afresh by name.
    QMetaObject::invokeMethod(page, "back");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QuickItems::findShown(narrow->item(), "toolSettingsScreen"); }, 5000));
    EXPECT_TRUE(narrow->warnings.isEmpty()) << narrow->warnings.join(u'\n').toStdString();
}

// Points the addresses in the settings at one local server that counts requests, then opens and
// closes eight dialogs. A request to any of those addresses, from the page or from a dialog, would
// raise the count.
TEST_F(ToolSettingsScreenView, OpeningThePageAndItsDialogsSendsNoRequest)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    const QString url = server.baseUrlString();
    McpServerConfig mcp;
    mcp.label = QStringLiteral("local");
    mcp.url = url + QStringLiteral("/mcp");
    mcp.authorization = QStringLiteral("Bearer k");
    // The features are filled in and switched on, since an empty address would give the page
    // nothing to contact and the zero at the end would prove little.
    provider.applyChanges({.serverUrl = url,
                           .selectedModel = QStringLiteral("some-model"),
                           .enableToolUse = true,
                           .mcpServers = QList<McpServerConfig>{mcp},
                           .integratedMcps = QList<IntegratedMcpConfig>{{QStringLiteral("playwright"), true}},
                           .searxngUrl = url,
                           .preferSearxng = true,
                           .codeSandboxUrl = url + QStringLiteral("/sandbox")});
    auto view = show(QStringLiteral("ToolSettingsScreen"), QSize(1000, 1600));
    ASSERT_TRUE(view->error.isEmpty()) << view->error.toStdString();
    QObject *dialogs = view->root->findChild<QObject *>(QStringLiteral("toolSettingsDialogs"));
    ASSERT_TRUE(dialogs);
    // Paired with the loaders below by index: openers[i] must make the dialog held by loaders[i].
    // The loop runs to the length of this array, so a new dialog needs an entry at the same place
    // in both.
    const char *openers[] = {"showServer",       "showIntegrated", "showExamples",     "showImport",
                             "showSearchConfig", "showToolGuide",  "showSearxngGuide", "showInfo"};
    const char *loaders[] = {"serverDialogLoader",       "integratedDialogLoader",   "examplesDialogLoader",
                             "importDialogLoader",       "searchConfigDialogLoader", "toolGuideDialogLoader",
                             "searxngGuideDialogLoader", "infoDialogLoader"};
    for (size_t i = 0; i < std::size(openers); ++i) {
        SCOPED_TRACE(openers[i]);
        QObject *loader = dialogs->findChild<QObject *>(QString::fromLatin1(loaders[i]));
        ASSERT_TRUE(loader);
        // Made on first use only.
        EXPECT_FALSE(loader->property("active").toBool());
        const QString name = QString::fromLatin1(openers[i]);
        // The arguments are passed as QVariant because that is how QML functions take untyped
        // parameters; invokeMethod finds a function by its name and argument types. Index 0 is the
        // one MCP server stored above, and "playwright" is the integrated one.
        if (name == u"showServer")
            QMetaObject::invokeMethod(dialogs, openers[i], Q_ARG(QVariant, 0));
        else if (name == u"showIntegrated")
            QMetaObject::invokeMethod(dialogs, openers[i], Q_ARG(QVariant, QStringLiteral("playwright")));
        else if (name == u"showInfo")
            QMetaObject::invokeMethod(dialogs, openers[i], Q_ARG(QVariant, QStringLiteral("HELP")),
                                      Q_ARG(QVariant, QStringLiteral("text")));
        else
            QMetaObject::invokeMethod(dialogs, openers[i]);
        QObject *dialog = nullptr;
        // The loader's item is read again on each poll, because it may not exist yet right after
        // the call.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                dialog = loader->property("item").value<QObject *>();
                return dialog && dialog->property("visible").toBool();
            },
            5000));
        // Stops here if no dialog was made, since the lines below use the pointer. A dialog that
        // exists but stays invisible is reported without ending the test.
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->property("visible").toBool());
        // Each dialog is closed and seen to be gone before the next one opens, so they do not pile
        // up.
        QMetaObject::invokeMethod(dialog, "close");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000));
    }
    // A request started late needs the event loop to reach the server. qWait keeps the loop
    // running for 300 ms before the count is read.
    QTest::qWait(300); // nothing-happens wait
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(view->warnings.isEmpty()) << view->warnings.join(u'\n').toStdString();
}

// Separates three values: the stored count, the one the slider can show, and the one being edited.
// Only the save button may carry the edited value into the settings.
TEST_F(ToolSettingsScreenView, SearchConfigurationSliderShowsTheStoredCountClampedAndStoresOnlyOnSave)
{
    // Far above the slider's upper end of 10, so the dialog has to show 10 while the settings keep
    // 1000.
    provider.applyChanges({.searchResultsCount = 1000});
    auto view = show(QStringLiteral("ToolSettingsScreen"), QSize(1000, 1200));
    QObject *dialogs = view->root->findChild<QObject *>(QStringLiteral("toolSettingsDialogs"));
    ASSERT_TRUE(dialogs);
    QMetaObject::invokeMethod(dialogs, "showSearchConfig");
    QQuickItem *slider = nullptr;
    QQuickItem *value = nullptr;
    // The search starts at the window's content item and not at the page, so it also covers items
    // a dialog places outside the page's own tree.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            slider = QuickItems::findShown(view->view.contentItem(), "searchResultsSlider");
            value = QuickItems::findShown(view->view.contentItem(), "searchResultsValue");
            return slider && value;
        },
        5000));
    EXPECT_EQ(slider->property("from").toDouble(), 2);
    EXPECT_EQ(slider->property("to").toDouble(), 10);
    EXPECT_EQ(slider->property("stepSize").toDouble(), 1);
    EXPECT_EQ(value->property("text").toString(), QStringLiteral("10"));

    // Moved and cancelled: nothing stored. Moved and saved: stored.
    QObject *dialog =
        dialogs->findChild<QObject *>(QStringLiteral("searchConfigDialogLoader"))->property("item").value<QObject *>();
    ASSERT_TRUE(dialog);
    // Changes the dialog's own property in place of dragging the slider. The label must follow at
    // once, as there is no wait before the check.
    dialog->setProperty("count", 3);
    EXPECT_EQ(value->property("text").toString(), QStringLiteral("3"));
    QMetaObject::invokeMethod(dialog, "close");
    // Still 1000, neither 3 nor 10: cancelling drops the edit, and merely opening the dialog does
    // not write the clamped value back.
    EXPECT_EQ(provider.settings().searchResultsCount, 1000);
    // The dialog and value pointers from the first opening are used again below, so the loader has
    // to keep its item after a close.
    QMetaObject::invokeMethod(dialogs, "showSearchConfig");
    // Opened again, it shows the stored count, not the cancelled one.
    (void)QTest::qWaitFor([&] { return value->property("text").toString() == QLatin1String("10"); }, 5000);
    EXPECT_EQ(value->property("text").toString(), QStringLiteral("10"));
    dialog->setProperty("count", 4);
    QQuickItem *save = QuickItems::findShown(view->view.contentItem(), "searchConfigSave");
    ASSERT_TRUE(save);
    QMetaObject::invokeMethod(save, "clicked");
    // Read directly after the signal, so saving must update the provider's settings synchronously.
    EXPECT_EQ(provider.settings().searchResultsCount, 4);
    EXPECT_TRUE(view->warnings.isEmpty()) << view->warnings.join(u'\n').toStdString();
}

// Sets the fields' text from code and reads the dialog's warning property straight after each
// change, without saving anything.
TEST_F(ToolSettingsScreenView, ServerDialogWarnsAboutPlainHttpWhileTyping)
{
    auto view = show(QStringLiteral("ToolSettingsScreen"), QSize(1000, 1200));
    QObject *dialogs = view->root->findChild<QObject *>(QStringLiteral("toolSettingsDialogs"));
    ASSERT_TRUE(dialogs);
    // Index -1 opens the dialog for a new server, so both fields start empty and no warning is
    // expected yet.
    QMetaObject::invokeMethod(dialogs, "showServer", Q_ARG(QVariant, -1));
    QObject *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = dialogs->findChild<QObject *>(QStringLiteral("serverDialogLoader"))
                         ->property("item")
                         .value<QObject *>();
            return dialog != nullptr;
        },
        5000));
    QObject *url = dialog->findChild<QObject *>(QStringLiteral("serverUrlField"));
    QObject *key = dialog->findChild<QObject *>(QStringLiteral("serverKeyField"));
    ASSERT_TRUE(url && key);
    EXPECT_FALSE(dialog->property("warning").toBool());
    url->setProperty("text", QStringLiteral("http://192.168.1.40:8080/mcp"));
    key->setProperty("text", QStringLiteral("secret"));
    EXPECT_TRUE(dialog->property("warning").toBool());
    // Only the scheme differs from the address before; host, port, path and key are the same. The
    // warning must therefore go away because of https alone.
    url->setProperty("text", QStringLiteral("https://192.168.1.40:8080/mcp"));
    EXPECT_FALSE(dialog->property("warning").toBool());
    // The key field hides what is typed.
    QObject *input = key->findChild<QObject *>(QStringLiteral("serverKeyFieldInput"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->property("echoMode").toInt(), 2); // TextInput.Password
    EXPECT_TRUE(view->warnings.isEmpty()) << view->warnings.join(u'\n').toStdString();
}

// Saves four pictures of the page and two of its dialogs for a person to judge. The automatic
// checks are modest: the page loads, settles, gives no QML warnings and is not blank.
TEST_F(ToolSettingsScreenView, ScreenshotsInBeginnerAndAdvancedModeAtTwoWidths)
{
    ThemeProvider::instance().setThemeMode(QStringLiteral("dark"));
    McpServerConfig lan;
    lan.label = QStringLiteral("lan-docs");
    lan.url = QStringLiteral("http://192.168.1.40:8080/mcp");
    lan.authorization = QStringLiteral("Bearer k");
    McpServerConfig docs;
    docs.label = QStringLiteral("tiktoken");
    docs.url = QStringLiteral("https://docs.example.test/openai/tiktoken");
    provider.applyChanges({.enableToolUse = true,
                           .mcpServers = QList<McpServerConfig>{lan, docs},
                           .integratedMcps = QList<IntegratedMcpConfig>{{QStringLiteral("playwright"), true}},
                           .searxngUrl = QStringLiteral("http://localhost:8888"),
                           .codeSandboxUrl = QStringLiteral("http://127.0.0.1:8194")});
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // An optional suffix that keeps pictures of several runs apart. With the tag "x" a file is
    // named tools-beginner-700-x.png, and with none tools-beginner-700.png.
    const QByteArray tag = qgetenv("PARVEL_SCREENSHOT_TAG");
    // Advanced mode comes last, so it is still on when the dialogs are pictured after the loops.
    for (const bool advanced : {false, true}) {
        for (const int width : {700, 1000}) {
            provider.setAdvancedSettings(advanced);
            auto view = show(QStringLiteral("ToolSettingsScreen"), QSize(width, 1500));
            ASSERT_TRUE(view->error.isEmpty()) << view->error.toStdString();
            const QImage image = view->view.grabWindow();
            ASSERT_FALSE(image.isNull());
            // A window painted in a single colour would give 1 here, so more than 8 sampled
            // colours show that something was drawn.
            EXPECT_GT(toolColourCount(image), 8);
            image.save(dir + QStringLiteral("/tools-%1-%2%3.png")
                                 .arg(advanced ? QStringLiteral("advanced") : QStringLiteral("beginner"))
                                 .arg(width)
                                 .arg(tag.isEmpty() ? QString() : u'-' + QString::fromLatin1(tag)));
            EXPECT_TRUE(view->warnings.isEmpty()) << view->warnings.join(u'\n').toStdString();
        }
    }
    // Two dialogs over the page: the server dialog editing the plain-http server, and an import.
    auto view = show(QStringLiteral("ToolSettingsScreen"), QSize(1000, 900));
    QObject *dialogs = view->root->findChild<QObject *>(QStringLiteral("toolSettingsDialogs"));
    ASSERT_TRUE(dialogs);
    // Index 0 is lan, the server with a plain http address and a key.
    QMetaObject::invokeMethod(dialogs, "showServer", Q_ARG(QVariant, 0));
    // The picture is taken once movement has stopped, so a dialog still opening is not caught
    // halfway.
    ASSERT_TRUE(SettledWindow::waitSettled(view->view));
    view->view.grabWindow().save(
        dir +
        QStringLiteral("/tools-dialog-server%1.png").arg(tag.isEmpty() ? QString() : u'-' + QString::fromLatin1(tag)));
    QObject *server =
        dialogs->findChild<QObject *>(QStringLiteral("serverDialogLoader"))->property("item").value<QObject *>();
    // Closed first so that the import dialog is not pictured together with this one.
    QMetaObject::invokeMethod(server, "close");
    QMetaObject::invokeMethod(dialogs, "showImport");
    QObject *importer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            importer = dialogs->findChild<QObject *>(QStringLiteral("importDialogLoader"))
                           ->property("item")
                           .value<QObject *>();
            return importer != nullptr;
        },
        5000));
    // The QVariant gives null if the property is missing or holds another type, which the next
    // assertion catches.
    auto *state = importer->property("importModel").value<McpImportModel *>();
    ASSERT_TRUE(state);
    // Setting the text comes first; parse() then works on it as a separate step. The window is
    // left to settle again afterwards, because the result changes what the dialog shows.
    state->setText(QString::fromUtf8(TestUtil::fixture(QStringLiteral("mcp/mixed.json"))));
    state->parse();
    ASSERT_TRUE(SettledWindow::waitSettled(view->view));
    view->view.grabWindow().save(
        dir +
        QStringLiteral("/tools-dialog-import%1.png").arg(tag.isEmpty() ? QString() : u'-' + QString::fromLatin1(tag)));
    EXPECT_TRUE(view->warnings.isEmpty()) << view->warnings.join(u'\n').toStdString();
    // The theme provider is a shared instance that outlives this test, so the dark mode is taken
    // back for whatever runs next.
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

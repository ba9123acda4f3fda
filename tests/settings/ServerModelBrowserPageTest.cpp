// The server model management page on the shared model browser: the page's
// wiring of taps and the row menu, and screenshots of the page with a handful
// of LM Studio models.
#include "l10n/L10nText.h"
#include "providers/ThemeProvider.h"
#include "support/FakeSettingsServices.h"

#include "screens/models/ModelBrowserModel.h"
#include "screens/models/ServerModelManagementModel.h"
#include "support/FakeHttpServer.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using Response = FakeHttpServer::Response;

namespace
{

// The LM Studio list the page test and the screenshot show: loaded, selected
// but not loaded, pinned, a vision model and a reasoning model.
QByteArray browserPageListJson()
{
    // One model has a loaded instance and none is marked as pinned or selected, since those two
    // facts come from the settings that the fixture prepares. The order here also differs from the
    // expected row order, so the sorting check can't pass by accident.
    return R"({"models":[
 {"key":"qwen/qwen3-8b","type":"llm","display_name":"Qwen3 8B","publisher":"qwen","architecture":"qwen3",
  "format":"gguf","quantization":{"name":"Q4_K_M","bits_per_weight":4.5},"size_bytes":5030000000,
  "max_context_length":40960,"capabilities":{"trained_for_tool_use":true},
  "loaded_instances":[{"id":"qwen/qwen3-8b","config":{"context_length":8192,"flash_attention":true}}]},
 {"key":"google/gemma-3-12b","type":"vlm","display_name":"Gemma 3 12B","publisher":"google","architecture":"gemma3",
  "format":"mlx","quantization":{"name":"4bit","bits_per_weight":4},"size_bytes":8070000000,
  "max_context_length":131072,"capabilities":{"vision":true},"loaded_instances":[]},
 {"key":"mistralai/devstral-small-2507","type":"llm","display_name":"Devstral Small 2507","publisher":"mistralai",
  "architecture":"mistral","format":"gguf","quantization":{"name":"Q8_0","bits_per_weight":8},
  "size_bytes":25050000000,"max_context_length":131072,"loaded_instances":[]},
 {"key":"meta/llama-3.2-3b-instruct","type":"llm","display_name":"Llama 3.2 3B Instruct","publisher":"meta",
  "architecture":"llama","format":"gguf","quantization":{"name":"Q6_K","bits_per_weight":6},
  "size_bytes":2640000000,"max_context_length":131072,"loaded_instances":[]},
 {"key":"openai/gpt-oss-20b","type":"llm","display_name":"gpt-oss 20B","publisher":"openai","architecture":"gpt-oss",
  "format":"gguf","quantization":{"name":"MXFP4","bits_per_weight":4.25},"size_bytes":12110000000,
  "max_context_length":131072,"capabilities":{"reasoning":{"allowed_options":["low","medium","high"]}},
  "loaded_instances":[]}
]})";
}

} // namespace

namespace
{

// Hosts the management page in a window of its own. If the QML can't be created, manager stays
// null and error holds the reason, so a test has to check manager before it touches the page.
struct ShownPage {
    QQuickView view;
    QObject *root = nullptr;
    ServerModelManagementModel *manager = nullptr;
    QString error;

    ShownPage(SettingsProvider *provider, bool embedded, QSize size)
    {
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        // The page follows the window size, so the resize further down decides which width the
        // layout gets.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(view.engine());
        component.setData("import Parvel.App\nServerModelManagementScreen {}\n",
                          QUrl(u"file:///parvel-test/ServerModelPage.qml"_s));
        // Creation is split in two so that embedded and settingsProvider are set before the
        // component completes. With a plain create, completion handlers in the page would run
        // without them.
        root = component.beginCreate(view.rootContext());
        if (!root) {
            error = component.errorString();
            return;
        }
        root->setProperty("embedded", embedded);
        // The pointer is wrapped as a plain QObject pointer, the form in which a QML object
        // property takes it.
        root->setProperty("settingsProvider", QVariant::fromValue(static_cast<QObject *>(provider)));
        component.completeCreate();
        view.setContent(component.url(), &component, root);
        // The cast gives null when the property holds no object of this type, which the tests then
        // report through their check of manager.
        manager = qobject_cast<ServerModelManagementModel *>(root->property("viewModel").value<QObject *>());
        view.resize(size);
        view.show();
    }

    // Grabs the window and writes it to PARVEL_SCREENSHOT_DIR, or to a screenshots directory under
    // the binary directory when that variable is unset. The grabbed image itself is returned, so
    // pixel checks don't depend on reading the file back.
    QImage save(const QString &name)
    {
        const QImage image = view.grabWindow();
        const QString dir = qEnvironmentVariableIsSet("PARVEL_SCREENSHOT_DIR")
                                ? qEnvironmentVariable("PARVEL_SCREENSHOT_DIR")
                                : TestPaths::binaryDir() + u"/screenshots"_s;
        QDir().mkpath(dir);
        image.save(dir + u'/' + name);
        return image;
    }
};

// The provider is declared last and therefore destroyed first, while the server and the fake
// services it was built on still exist.
struct BrowserPageScreenFixture : ::testing::Test {
    FakeSettingsServices fake;
    FakeHttpServer server;
    std::unique_ptr<SettingsProvider> provider;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // The list is routed before a provider exists, so the page's first request already finds
        // its five models.
        server.route("GET", u"/api/v1/models"_s, Response::json(browserPageListJson()));
        provider = std::make_unique<SettingsProvider>(fake.make());
        provider->setSaveDelay(1);
        // These values are written straight into the settings record, so the provider points at
        // the local server before a page is shown.
        SettingsProviderTestPeer::record(*provider).serverUrl = server.baseUrlString();
        SettingsProviderTestPeer::record(*provider).activeProviderKind = u"lmStudio"_s;
        SettingsProviderTestPeer::record(*provider).selectedModel = u"google/gemma-3-12b"_s;
        // This is a toggle: it pins only because the model isn't pinned yet, and a second call
        // would take the pin off again.
        provider->togglePinnedModel(u"mistralai/devstral-small-2507"_s);
    }
};

} // namespace

TEST_F(BrowserPageScreenFixture, RowsTapAndMenuReachTheViewModel)
{
    ShownPage page(provider.get(), true, {560, 900});
    ASSERT_NE(page.manager, nullptr) << page.error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.view));
    // The rows arrive over HTTP after the window is shown, so the test waits for all five before
    // it looks at their order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.manager->allRows().size() == 5; }, 5000));
    QQuickItem *content = page.view.contentItem();
    // Pinned first, then loaded, then by name; the selected model needs loading.
    EXPECT_EQ(page.manager->allRows().first().id, u"mistralai/devstral-small-2507"_s);
    // Gemma 3 12B is selected but has no loaded instance, which is why a load button is expected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShown(content, "loadModelButton") != nullptr; }, 5000));

    // The first row's menu: pinned, not loaded.
    QQuickItem *menuButton = nullptr;
    // The predicate stores the item it finds, so the click below uses the same item that ended the
    // wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (menuButton = QuickItems::findShownWith(content, "iconName", u"more_vert"_s)) != nullptr; },
        5000));
    QuickItems::click(page.view, menuButton);
    QQuickItem *unpin = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (unpin = QuickItems::findShownWith(content, "text", l10nText("serverModelMenuUnpin"))) != nullptr;
        },
        5000));
    // Devstral has no loaded instances, so its menu offers loading next to unpinning.
    EXPECT_NE(QuickItems::findShownWith(content, "text", l10nText("serverModelMenuLoad")), nullptr);
    // Clicking this entry also closes the menu. Both effects are awaited separately, since the
    // changed pin alone doesn't prove that the menu has gone.
    QuickItems::click(page.view, unpin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider->isModelPinned(u"mistralai/devstral-small-2507"_s); }, 5000));
    // The menu is gone before the list takes taps again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(content, "text", l10nText("serverModelMenuLoad")) == nullptr; }, 5000));

    // A row tap selects its model for chat.
    QQuickItem *title = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (title = QuickItems::findShownWith(content, "text", u"Llama 3.2 3B Instruct"_s)) != nullptr; },
        5000));
    QuickItems::click(page.view, title);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return provider->settings().selectedModel == std::optional<QString>(u"meta/llama-3.2-3b-instruct"_s); },
        5000));
}

TEST_F(BrowserPageScreenFixture, ScreenshotsOfTheListAndTheCards)
{
    // The theme belongs to a shared instance, so the mode found here is kept and put back on the
    // last line of the test.
    const QString previousMode = ThemeProvider::instance().themeMode();
    ThemeProvider::instance().setThemeMode(u"dark"_s);
    struct Shot {
        bool embedded;
        QSize size;
        const char *file;
    };
    // The embedded page at 620 pixels is expected to show the list, the standalone page at 1280
    // pixels the cards.
    for (const Shot &shot :
         {Shot{true, {620, 860}, "server-models-list.png"}, Shot{false, {1280, 820}, "server-models-cards.png"}}) {
        ShownPage page(provider.get(), shot.embedded, shot.size);
        ASSERT_NE(page.manager, nullptr) << page.error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.manager->allRows().size() == 5; }, 5000));
        // Five rows in the model don't mean that five rows are painted, so the scene gets half a
        // second before the grab.
        QTest::qWait(500);
        EXPECT_EQ(page.manager->browser()->gridForm(), !shot.embedded) << shot.file;
        const QImage image = page.save(QString::fromLatin1(shot.file));
        // Every seventh pixel in both directions is sampled. At a scale factor of 1, the 620 by
        // 860 shot gives 89 by 123 samples, and an empty or single-coloured page would stay far
        // below 60 colours.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 60) << shot.file;
    }
    ThemeProvider::instance().setThemeMode(previousMode);
}

// On Ollama with no server to pull from, the page's download button says so
// for four seconds and opens nothing.
TEST(ServerModelPagePull, WithoutAnOllamaServerTheDownloadButtonSaysSoForFourSecondsAndOpensNothing)
{
    FakeSettingsServices fake;
    auto provider = std::make_unique<SettingsProvider>(fake.make());
    provider->setSaveDelay(1);
    // Only the kind is set; no provider entry or server address is given, which is the state under
    // test.
    SettingsProviderTestPeer::record(*provider).activeProviderKind = u"ollama"_s;
    ShownPage page(provider.get(), true, {560, 900});
    ASSERT_NE(page.manager, nullptr) << page.error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.view));
    QQuickItem *content = page.view.contentItem();
    QQuickItem *download = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (download = QuickItems::findShownWith(content, "icon", u"download"_s)) != nullptr; }, 5000));
    QuickItems::click(page.view, download);

    QQuickItem *notice = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (notice = QuickItems::findShown(content, "serverModelNotice")) != nullptr; }, 5000))
        << "nothing was said";
    // The search starts at the notice, so the same text elsewhere on the page would not count.
    EXPECT_NE(QuickItems::findShownWith(notice, "text", l10nText("serverModelPullNoServer")), nullptr);
    EXPECT_EQ(l10nText("serverModelPullNoServer"), u"Configure an Ollama server URL in Settings first."_s);
    // The duration is read from the notice in milliseconds; the test doesn't wait for it to run
    // out.
    EXPECT_EQ(notice->property("shownFor").toInt(), 4000);
    EXPECT_FALSE(notice->property("success").toBool());
    // The sheet may already exist as a hidden object, so visibility is what counts. The loop also
    // passes when no sheet was made.
    for (QObject *object : QuickItems::madeFrom(page.root, u"OllamaPullSheet"_s))
        EXPECT_FALSE(object->property("visible").toBool()) << "the pull sheet opened";
}

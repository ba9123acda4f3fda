/*
 * Reads the application root from inline QML and from C++ and checks that both sides see the same
 * objects and follow the same settings. createInline builds each component on the harness engine,
 * and AppBootstrap::of finds the root belonging to that engine. Settings are edited in memory
 * through the test peer and take effect when notifyListeners is called, after which the live QML
 * bindings are read again. The theme, language, glass, cloud and error services are reached
 * through instance(), so their state is shared between tests, which pin or restore what matters to
 * them. The last two tests cover the crash panel: first its model alone, then its appearance
 * inside a GuardedLoader.
 */
#include "desktop/AppBootstrap.h"
#include "desktop/AppInitializer.h"
#include "l10n/AppLocalizations.h"
#include "providers/ThemeProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "services/logging/ErrorReportService.h"
#include "support/QmlTestHarness.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"
#include "widgets/CrashErrorWidgetModel.h"
#include "widgets/GlassEffects.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <nlohmann/json.hpp>

namespace
{

// Builds an object from QML text held in memory; the caller owns the result and must drop it
// before the harness engine goes. A failure is recorded with the component's error text but
// doesn't stop the test, and null comes back, so callers assert on the pointer before reading
// properties.
QObject *createInline(QmlTestHarness &harness, const QByteArray &qml)
{
    // The component may go out of scope here: an object it has created lives on without it,
    // needing only the engine.
    QQmlComponent component(&harness.engine());
    component.setData(qml, QUrl(QStringLiteral("file:///parvel-test/Inline.qml")));
    QObject *object = component.create();
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    return object;
}

TEST(AppRoot, QmlReadsTheHoldersTheRootOwns)
{
    // The root outlives the engine, as in the host.
    std::unique_ptr<AppBootstrap> attached;
    // Locals are destroyed in reverse order: first the QML object, then the harness with its
    // engine, then the root. That's why the pointer is declared before the harness but filled
    // after it, once there is an engine to pass to the constructor.
    QmlTestHarness harness;
    // What the host does: the entry point attaches the root before QML reads it.
    attached = std::make_unique<AppBootstrap>(harness.engine());
    AppBootstrap &root = *attached;
    // The bindings are evaluated while the object is created, so by the time create() returns QML
    // has already read each of these holders.
    std::unique_ptr<QObject> object(createInline(harness, R"(
import QtQuick
import Parvel.App
QtObject {
    property var root: AppBootstrap
    property var settings: AppBootstrap.settingsProvider
    property var chat: AppBootstrap.chatProvider
    property var folders: AppBootstrap.folderProvider
    property var lock: AppBootstrap.appLockService
    property var theme: AppBootstrap.themeProvider
    property var initializer: AppBootstrap.initializer
}
)"));
    ASSERT_TRUE(object);
    // Pointers are compared, not values: a second root or provider with equal contents would still
    // be a failure.
    EXPECT_EQ(object->property("root").value<QObject *>(), &root);
    EXPECT_EQ(AppBootstrap::of(&harness.engine()), &root);
    auto *settings = object->property("settings").value<QObject *>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings, root.settingsProvider()) << "C++ reads the object QML reads";
    EXPECT_EQ(root.chatProvider(), object->property("chat").value<QObject *>());
    // The send path must hold this same settings object; with another one, a change made in the
    // settings screens wouldn't reach the next message.
    EXPECT_EQ(root.chatProvider()->openChat().sendSettingsProvider(), root.settingsProvider());
    EXPECT_EQ(object->property("folders").value<QObject *>(), root.folderProviderObject());
    EXPECT_EQ(object->property("theme").value<QObject *>(), &ThemeProvider::instance());
    EXPECT_NE(object->property("lock").value<QObject *>(), nullptr);
    EXPECT_EQ(object->property("initializer").value<QObject *>(), root.initializer());
    // Reading again gives the same holders: each is created once.
    root.createStateHolders();
    EXPECT_EQ(settings, root.settingsProvider());
    // Nothing started by itself: only the entry point runs start-up.
    EXPECT_FALSE(root.rootReady());
    // A binding that fails at run time leaves its property unset and logs a warning while creation
    // still succeeds, so the collected warnings are checked as well.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

// No AppBootstrap is constructed here, so the first read from QML makes one. Each engine gets its
// own, and AppBootstrap::of must return the one that matches the engine it's asked about.
TEST(AppRoot, AnEngineWithoutAnEntryPointGetsAnIdleRootOfItsOwn)
{
    const QByteArray readRoot = "import QtQuick\nimport Parvel.App\nQtObject { property var root: AppBootstrap }\n";
    QmlTestHarness harness;
    QQmlEngine other;
    // This engine isn't set up by the harness, so it is given the import directory by hand for
    // Parvel.App to resolve.
    other.addImportPath(TestPaths::qmlImportDir());
    std::unique_ptr<QObject> a(createInline(harness, readRoot));
    QQmlComponent component(&other);
    component.setData(readRoot, QUrl(QStringLiteral("file:///parvel-test/Other.qml")));
    std::unique_ptr<QObject> b(component.create());
    // Both objects are needed below. The message prints the second component's errors only, since
    // createInline has already reported those of the first.
    ASSERT_TRUE(a && b) << component.errorString().toStdString();
    auto *rootA = qobject_cast<AppBootstrap *>(a->property("root").value<QObject *>());
    auto *rootB = qobject_cast<AppBootstrap *>(b->property("root").value<QObject *>());
    ASSERT_TRUE(rootA && rootB);
    EXPECT_NE(rootA, rootB);
    EXPECT_EQ(AppBootstrap::of(&harness.engine()), rootA);
    EXPECT_EQ(AppBootstrap::of(&other), rootB);
    // The QML reads the singleton itself and none of its provider properties, so no holder has
    // been asked for yet.
    EXPECT_FALSE(rootA->hasStateHolders()) << "holders are made on first read, not by the factory";
    // Start-up work queued on the event loop gets 50 ms to run; without this wait the next check
    // could pass merely because nothing had had its turn.
    harness.settle(50);
    EXPECT_FALSE(rootA->rootReady()) << "nothing starts without the entry point";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

TEST(AppRoot, RootFollowsChatFontSizeThemeModeAndLocale)
{
    // The scale is the chat font size divided by 14: 17.5 / 14 = 1.25 and 10.5 / 14 = 0.75. Zero
    // and negative sizes fall back to 1.0 instead of shrinking the text to nothing or turning it
    // inside out.
    const std::pair<double, double> scales[] = {{14, 1.0}, {17.5, 1.25}, {10.5, 0.75}, {0, 1.0}, {-3, 1.0}};
    for (const auto &[size, scale] : scales)
        EXPECT_DOUBLE_EQ(AppBootstrap::textScaleFor(size), scale) << size;

    QmlTestHarness harness;
    // These are live bindings, so one object serves the whole test: after each notification its
    // properties show the recomputed values.
    std::unique_ptr<QObject> root(createInline(harness, R"(
import QtQuick
import Parvel.App
Item {
    readonly property real textScale: AppBootstrap.textScale
    readonly property string locale: AppBootstrap.locale
    readonly property int bodySize: ThemeProvider.theme.bodyMedium
}
)"));
    ASSERT_TRUE(root);
    SettingsProvider *settings = AppBootstrap::of(&harness.engine())->settingsProvider();
    EXPECT_DOUBLE_EQ(root->property("textScale").toDouble(), 1.0);

    // Changed in memory only: nothing here may write the user's settings.
    SettingsProviderTestPeer::record(*settings).chatFontSize = 17.5;
    // Writing to the record announces nothing by itself, so the three edits are seen together at
    // the single notifyListeners call below.
    SettingsProviderTestPeer::record(*settings).themeMode = ThemeMode::light;
    SettingsProviderTestPeer::record(*settings).locale = QStringLiteral("de");
    settings->notifyListeners();
    // Read straight after the notification with no wait in between: the root has to apply settings
    // synchronously.
    EXPECT_DOUBLE_EQ(root->property("textScale").toDouble(), 1.25);
    // The theme's type scale follows, so every control's text grows with it.
    EXPECT_EQ(root->property("bodySize").toInt(), 18); // 14 * 1.25, rounded
    EXPECT_EQ(ThemeProvider::instance().themeMode(), QStringLiteral("light"));
    EXPECT_EQ(root->property("locale").toString(), QStringLiteral("de"));
    EXPECT_EQ(AppLocalizations::instance().localeName(), QStringLiteral("de"));

    // A mode picked elsewhere for this run survives unrelated settings changes.
    ThemeProvider::instance().setThemeMode(QStringLiteral("dark"));
    // The stored mode is still light while the running mode is dark. The root must therefore act
    // on a change of the stored mode, not on each notification; reapplying it here would undo the
    // pick.
    SettingsProviderTestPeer::record(*settings).chatFontSize = 14;
    settings->notifyListeners();
    EXPECT_EQ(ThemeProvider::instance().themeMode(), QStringLiteral("dark"));
    EXPECT_DOUBLE_EQ(root->property("textScale").toDouble(), 1.0);
    EXPECT_EQ(root->property("bodySize").toInt(), 14);

    SettingsProviderTestPeer::record(*settings).locale.reset();
    // Going from light to system is a real change of the stored mode, so this time it does replace
    // the dark mode picked above.
    SettingsProviderTestPeer::record(*settings).themeMode = ThemeMode::system;
    settings->notifyListeners();
    // An unset locale reaches QML as an empty string, which compares equal to a default QString.
    EXPECT_EQ(root->property("locale").toString(), QString());
    EXPECT_EQ(ThemeProvider::instance().themeMode(), QStringLiteral("system"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

// Frosted glass is on only while the appearance switch is on and low battery
// mode is off; before any settings exist (the splash) it stays on.
TEST(AppRoot, GlassFollowsTheSwitchAndLowBatteryMode)
{
    QmlTestHarness harness;
    std::unique_ptr<QObject> root(createInline(harness, R"(
import QtQuick
import Parvel.App
Item { readonly property bool glass: GlassEffects.enabled }
)"));
    ASSERT_TRUE(root);
    SettingsProvider *settings = AppBootstrap::of(&harness.engine())->settingsProvider();
    struct Case {
        bool glassOn, lowBattery, expected;
    };
    // The full truth table of glassOn && !lowBattery. The second row turns glass on and the third
    // turns it off again through low battery alone, so a binding stuck at either value fails.
    const Case cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
    for (const Case &c : cases) {
        // Changed in memory only: nothing here may write the user's settings.
        SettingsProviderTestPeer::record(*settings).glassEffectsEnabled = c.glassOn;
        SettingsProviderTestPeer::record(*settings).lowBatteryMode = c.lowBattery;
        settings->notifyListeners();
        EXPECT_EQ(root->property("glass").toBool(), c.expected) << c.glassOn << " " << c.lowBattery;
    }
    SettingsProviderTestPeer::record(*settings).glassEffectsEnabled = false;
    SettingsProviderTestPeer::record(*settings).lowBatteryMode = false;
    // This notification leaves the shared glass state switched off, so the direct applySettings
    // call has to come after it; in the other order the off state would win.
    settings->notifyListeners();
    GlassEffects::instance().applySettings(true, false); // as before any settings, for the tests after this one
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

// The chat engine created at start-up reads the provider registry and the
// reasoning values through the same owners the settings screens use.
TEST(AppRoot, ChatEngineReadsTheProviderRegistryAndReasoningOptions)
{
    // The routing and retry checks below call the chat provider's own parts, so they exercise the
    // objects the root wired together and not separately built ones.
    QmlTestHarness harness;
    std::unique_ptr<QObject> object(createInline(harness, R"(
import QtQuick
import Parvel.App
QtObject { property var chat: AppBootstrap.chatProvider }
)"));
    ASSERT_TRUE(object);
    AppBootstrap *scope = AppBootstrap::of(&harness.engine());
    ASSERT_NE(scope, nullptr);
    ChatProvider *chat = scope->chatProvider();
    EXPECT_EQ(object->property("chat").value<QObject *>(), chat);

    CloudApiService &cloud = CloudApiService::instance();
    // The storage is replaced before the first load or save: reads find nothing and writes are
    // dropped, so the registry lives in memory and the user's saved providers stay untouched.
    cloud.setStorage({[]() -> QCoro::Task<std::optional<nlohmann::ordered_json>> { co_return std::nullopt; },
                      [](nlohmann::ordered_json) -> QCoro::Task<void> { co_return; },
                      [] { return std::optional<QString>(); }, [](const std::optional<QString> &) {}});
    // Loading through the empty storage starts the registry with nothing stored, whatever the
    // service held before.
    TestUtil::await(cloud.load(true));
    CloudApiProvider first;
    first.id = QStringLiteral("first");
    first.type = CloudApiType::openai;
    CloudApiProvider chosen;
    chosen.id = QStringLiteral("chosen");
    chosen.type = CloudApiType::mistral;
    TestUtil::await(cloud.saveProvider(first));
    TestUtil::await(cloud.saveProvider(chosen));
    // The active provider is deliberately the second one saved. Were it the first, picking by
    // position and picking by active id would give the same answer and the check below would prove
    // nothing.
    TestUtil::await(cloud.setActiveProvider(chosen.id));

    // This is a local copy, so the edits here and further down don't reach the provider's own
    // settings.
    AppSettings settings = scope->settingsProvider()->settings();
    settings.activeProviderKind = QStringLiteral("cloud");
    // By kind alone the first provider would be taken; the registry's active one wins.
    const std::optional<CloudApiProvider> routed = chat->effectiveSettings().resolveCloudProvider(settings);
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->id, chosen.id);

    ReasoningSupportService &reasoning = ReasoningSupportService::instance();
    // As with the cloud registry, lookups find nothing stored and writes go nowhere; the mark made
    // next is remembered by the service alone.
    reasoning.setStore(
        {[](const QString &) { return std::optional<QStringList>(); }, [](const QString &, const QStringList &) {}});
    TestUtil::await(reasoning.markOnOffOnly(QStringLiteral("on-off-model")));
    settings.selectedModel = QStringLiteral("on-off-model");
    settings.reasoning = QStringLiteral("high");
    settings.maxTokens = 64;
    // The reply used all 64 of its 64 allowed tokens and stopped for length, which is the case
    // where a retry with less thinking is worthwhile.
    const nlohmann::ordered_json usage{{"completion_tokens", 64}, {"finish_reason", "length"}};
    // An on/off model has no "low": the retry turns thinking off.
    const std::optional<AppSettings> retry =
        chat->readiness().lowThinkingRetrySettings(false, true, true, settings, usage);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->reasoning, QStringLiteral("off"));

    // The active id is cleared before the providers are removed, so it doesn't name a provider
    // that is already gone. The registry is shared, hence the clean-up.
    TestUtil::await(cloud.setActiveProvider(std::nullopt));
    TestUtil::await(cloud.removeProvider(first.id));
    TestUtil::await(cloud.removeProvider(chosen.id));
}

TEST(CrashErrorWidget, BodyAndReportFollowTheFailure)
{
    struct Case {
        const char *name;
        const char *error;
        const char *bodyStart; // nullptr: the error itself
        bool quiet;
        int maxLines;
    };
    // A null bodyStart means the error is shown word for word; the other rows expect an
    // explanation written by the app, so just its opening is compared. Those explained rows are
    // also the quiet ones, and the localhost help gets 16 lines where the rest get 10.
    const Case cases[] = {
        {"plain failure", "TypeError: null is not an object", nullptr, false, 10},
        {"localhost refused", "Connection refused: localhost:1234", "Can't connect to localhost", true, 16},
        // Failures the app explains itself offer no report.
        {"scheduler crash", "GGML_ASSERT(n_inputs < GGML_SCHED_MAX_SPLIT_INPUTS) failed", "The model server crashed",
         true, 10},
        {"terminated", "LM Studio error: terminated", "LM Studio stopped the generation", true, 10},
        {"dropped body", "'messages' field is required", "Parvel sent this chat", true, 10},
    };
    // The language is shared and another test here changes it, so English is pinned before texts
    // are compared.
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    for (const auto &c : cases) {
        CrashErrorWidgetModel model;
        model.setError(QString::fromUtf8(c.error));
        EXPECT_EQ(model.title(), QStringLiteral("Something went wrong")) << c.name;
        EXPECT_EQ(model.buttonLabel(), QStringLiteral("Send to support")) << c.name;
        if (c.bodyStart) {
            EXPECT_TRUE(model.body().startsWith(QString::fromUtf8(c.bodyStart)))
                << c.name << ": " << model.body().toStdString();
        } else {
            EXPECT_EQ(model.body(), QString::fromUtf8(c.error)) << c.name;
        }
        EXPECT_EQ(model.quiet(), c.quiet) << c.name;
        EXPECT_EQ(model.bodyMaxLines(), c.maxLines) << c.name;
    }

    CrashErrorWidgetModel model;
    model.setError(QStringLiteral("TypeError: boom"), QStringLiteral("at Foo.qml:3"));
    // _report writes the report to a file and returns its path; an empty path means there is
    // nothing to open.
    const QString file = model._report();
    ASSERT_FALSE(file.isEmpty());
    QFile report(file);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("--- Error ---\nTypeError: boom"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("--- Stack ---\nat Foo.qml:3"))) << text.toStdString();
    // QFile::remove closes an open file before deleting it, so no separate close is needed.
    report.remove();
}

TEST(CrashErrorWidget, ShownInPlaceOfAPieceThatFailsToBuild)
{
    // Cleared first so that a last error found below can only come from this load, and cleared
    // again at the end so that the failure isn't seen by later tests.
    ErrorReportService::instance().resetForTests();
    QmlTestHarness harness;
    const QString broken = TestPaths::fixturesDir() + QStringLiteral("/qml/BrokenPiece.qml");
    // The two-argument arg() fills both places in one pass, so a percent sign inside the first
    // path can't be mistaken for the second placeholder.
    std::unique_ptr<QObject> root(
        createInline(harness, QStringLiteral(R"(
import QtQuick
import Parvel.App
Item {
    width: 400; height: 300
    GuardedLoader { objectName: "broken"; anchors.fill: parent; source: "file://%1" }
    GuardedLoader { objectName: "fine"; anchors.fill: parent; source: "file://%2" }
}
)")
                                  .arg(broken, TestPaths::appSourceDir() + QStringLiteral("/widgets/UnreadDot.qml"))
                                  .toUtf8()));
    ASSERT_TRUE(root);
    harness.settle(50);
    auto *brokenLoader = root->findChild<QObject *>(QStringLiteral("broken"));
    auto *fineLoader = root->findChild<QObject *>(QStringLiteral("fine"));
    ASSERT_TRUE(brokenLoader && fineLoader);
    auto *panel = brokenLoader->findChild<QObject *>(QStringLiteral("crashErrorWidget"));
    ASSERT_NE(panel, nullptr) << "the failed piece shows the crash panel";
    // The same failure has to arrive in two places, the panel's text and the error service, and
    // both must name the type that couldn't be built.
    EXPECT_TRUE(panel->property("exception").toString().contains(QStringLiteral("NoSuchType")));
    EXPECT_TRUE(brokenLoader->property("showPanel").toBool());
    ASSERT_TRUE(ErrorReportService::instance().lastError().has_value()) << "the failure was captured";
    EXPECT_TRUE(ErrorReportService::instance().lastError()->contains(QStringLiteral("NoSuchType")));
    // The working piece is the control: a loader that put up the panel regardless, or never loaded
    // its item, would fail here.
    EXPECT_EQ(fineLoader->findChild<QObject *>(QStringLiteral("crashErrorWidget")), nullptr);
    EXPECT_NE(fineLoader->property("item").value<QObject *>(), nullptr);
    ErrorReportService::instance().resetForTests();
}

} // namespace

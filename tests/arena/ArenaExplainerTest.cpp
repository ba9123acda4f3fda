// The results explainer's rows and its "Set as default model".
#include "providers/settings/SettingsProvider.h"
#include "screens/arena/ArenaExplainerModel.h"
#include "services/cloudapi/CloudApiService.h"
#include "support/FakeSettingsServices.h"
#include "support/TestUtil.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

// Builds a result whose three names differ: id "a" gives the display name "Model a" and the model
// id "org/a", so a test can tell which of them was used. An empty optional means the value was not
// measured, which the model treats differently from a measured 0.
ArenaContestantResult resultOf(const QString &id, std::optional<double> tps, std::optional<double> ttft,
                               const QString &kind = QStringLiteral("lmStudio"))
{
    ArenaContestantResult r;
    r.contestant.id = id;
    r.contestant.displayName = QStringLiteral("Model ") + id;
    r.contestant.modelId = QStringLiteral("org/") + id;
    r.contestant.providerKind = kind;
    r.contestant.color = 0xFF6C5CE7u;
    r.metrics.tokensPerSecond = tps;
    r.metrics.ttftMs = ttft;
    return r;
}

// at() requires a valid index, so tests whose row count is in question assert the size first.
QVariantMap rowAt(const QVariantList &rows, int i)
{
    return rows.at(i).toMap();
}

TEST(ArenaExplainer, BarsShareTheLargestValueWithASliverForZero)
{
    ArenaExplainerModel model;
    // The four contestants cover the cases a bar can meet: the largest speed, a quarter of it, a
    // measured zero and no measurement. "c" and "d" swap zero and missing between speed and first
    // token, so both charts see both cases.
    model.show({resultOf(QStringLiteral("a"), 40, 300), resultOf(QStringLiteral("b"), 10, 1200),
                resultOf(QStringLiteral("c"), 0, std::nullopt), resultOf(QStringLiteral("d"), std::nullopt, 0)},
               {}, std::nullopt);
    const QVariantList speed = model.speedBars();
    // Each speed is divided by the largest, 40: 40 gives 1.0 and 10 gives 0.25. The measured 0 is
    // lifted to 0.02 so that it stays visible, while the missing value stays at 0.0.
    const QList<double> wantSpeed{1.0, 0.25, 0.02, 0.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(rowAt(speed, i).value(QStringLiteral("fill")).toDouble(), wantSpeed.at(i)) << i;
    // A missing value is shown as a dash, so it cannot be mistaken for a speed of zero.
    EXPECT_EQ(rowAt(speed, 3).value(QStringLiteral("valueLabel")).toString(), QStringLiteral("—"));
    // The slowest first token has the longest bar.
    const QVariantList ttft = model.responsivenessBars();
    EXPECT_DOUBLE_EQ(rowAt(ttft, 1).value(QStringLiteral("fill")).toDouble(), 1.0);
    // 300 ms against the slowest 1200 ms gives 0.25. The bars show the time itself, so here a
    // longer bar is worse, the reverse of the speed chart.
    EXPECT_DOUBLE_EQ(rowAt(ttft, 0).value(QStringLiteral("fill")).toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(rowAt(ttft, 2).value(QStringLiteral("fill")).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(rowAt(ttft, 3).value(QStringLiteral("fill")).toDouble(), 0.02);
    // Nothing positive: every bar empty.
    EXPECT_DOUBLE_EQ(ArenaExplainerModel::barMaximum({0.0, std::nullopt}), 0.0);
    // With a maximum of zero a plain division would be 0/0, which is not a number; the fill has to
    // be 0 instead.
    EXPECT_DOUBLE_EQ(ArenaExplainerModel::barFill(0.0, 0.0), 0.0);

    // These rows describe the scoring method, so they are present although show() was given no
    // scoreboard.
    const QVariantList method = model.methodRows();
    ASSERT_EQ(method.size(), 4);
    QStringList names;
    for (const QVariant &row : method)
        names << row.toMap().value(QStringLiteral("name")).toString() + u' ' +
                     row.toMap().value(QStringLiteral("percentText")).toString();
    // Name and percentage are joined so that one comparison covers both and the order. The four
    // weights add up to 100%.
    EXPECT_EQ(names, QStringList({QStringLiteral("Speed 45%"), QStringLiteral("Responsiveness 25%"),
                                  QStringLiteral("Device fit 15%"), QStringLiteral("Completion 15%")}));
}

TEST(ArenaExplainer, RankingCardsShowFactorsPointsAndSkipUnknownContestants)
{
    ArenaScoreboard board;
    board.winnerId = QStringLiteral("a");
    // Four entries, four cases: a scored winner, an id with no matching result, a disqualified
    // contestant without a reason, and a disqualified one with a reason.
    board.ranking = {
        ArenaContestantScore{.contestantId = QStringLiteral("a"),
                             .components = {ArenaScoreComponent{.label = QStringLiteral("Speed"),
                                                                .description = QStringLiteral("Tokens per second"),
                                                                .valueLabel = QStringLiteral("40.0 t/s"),
                                                                .normalized = 1.0,
                                                                .weight = 0.45},
                                            ArenaScoreComponent{.label = QStringLiteral("Responsiveness"),
                                                                .description = QStringLiteral("First token"),
                                                                .valueLabel = QStringLiteral("300 ms"),
                                                                .normalized = 0.5,
                                                                .weight = 0.25}},
                             .total = 72.5},
        ArenaContestantScore{.contestantId = QStringLiteral("ghost"), .total = 50},
        ArenaContestantScore{.contestantId = QStringLiteral("b"), .disqualified = true},
        ArenaContestantScore{
            .contestantId = QStringLiteral("c"), .disqualified = true, .reason = QStringLiteral("Failed to respond")},
    };
    ArenaExplainerModel model;
    model.show({resultOf(QStringLiteral("a"), 40, 300), resultOf(QStringLiteral("b"), 10, 1200),
                resultOf(QStringLiteral("c"), std::nullopt, std::nullopt)},
               board, QStringLiteral("a"));
    const QVariantList cards = model.rankingCards();
    // Three cards from four entries, because "ghost" is not among the results passed to show().
    ASSERT_EQ(cards.size(), 3);
    const QVariantMap first = rowAt(cards, 0);
    EXPECT_EQ(first.value(QStringLiteral("position")).toInt(), 1);
    EXPECT_TRUE(first.value(QStringLiteral("isWinner")).toBool());
    // The pick comes from the last argument of show() and the winner from the scoreboard. They are
    // separate marks that happen to fall on the same contestant here.
    EXPECT_TRUE(first.value(QStringLiteral("isPick")).toBool());
    // 72.5 is shown as a whole number and rounds up to 73. It is the total stored in the score:
    // the two components add up to only 57.5 points.
    EXPECT_EQ(first.value(QStringLiteral("totalText")).toString(), QStringLiteral("73"));
    const QVariantList parts = first.value(QStringLiteral("components")).toList();
    ASSERT_EQ(parts.size(), 2);
    // Points are the normalized value times the weight, on a scale of 100: 1.0 × 0.45 gives 45.0,
    // and 0.5 × 0.25 gives 12.5 for the second component.
    EXPECT_EQ(rowAt(parts, 0).value(QStringLiteral("pointsText")).toString(), QStringLiteral("+45.0"));
    EXPECT_EQ(rowAt(parts, 0).value(QStringLiteral("weightText")).toString(), QStringLiteral("weight 45%"));
    EXPECT_EQ(rowAt(parts, 1).value(QStringLiteral("pointsText")).toString(), QStringLiteral("+12.5"));
    EXPECT_EQ(rowAt(parts, 1).value(QStringLiteral("weightText")).toString(), QStringLiteral("weight 25%"));
    // The missing contestant leaves its number out; the next card is third.
    const QVariantMap second = rowAt(cards, 1);
    EXPECT_EQ(second.value(QStringLiteral("position")).toInt(), 3);
    EXPECT_TRUE(second.value(QStringLiteral("disqualified")).toBool());
    // No reason was given for "b", so the card falls back to a general sentence; "c" below keeps
    // its own.
    EXPECT_EQ(second.value(QStringLiteral("reason")).toString(), QStringLiteral("Did not qualify"));
    // A disqualified contestant shows no total at all, not a zero.
    EXPECT_TRUE(second.value(QStringLiteral("totalText")).toString().isEmpty());
    EXPECT_EQ(rowAt(cards, 2).value(QStringLiteral("reason")).toString(), QStringLiteral("Failed to respond"));
    EXPECT_FALSE(rowAt(cards, 2).value(QStringLiteral("isWinner")).toBool());
}

// Keeps the provider list and the active id in two plain fields that the callbacks given to the
// CloudApiService singleton read and write. The tests therefore go through the real service
// without touching stored settings.
struct ArenaDefaultModel : ::testing::Test {
    std::unique_ptr<SettingsProvider> settings;
    std::optional<nlohmann::ordered_json> cloudList;
    std::optional<QString> activeId;

    void SetUp() override
    {
        settings = std::make_unique<SettingsProvider>(quietSettingsServices({.resumesDownloads = true}));
        // The callbacks are, in order: read the list, write the list, read the active id, write
        // the active id.
        CloudApiService::instance().setStorage({
            [this]() -> QCoro::Task<std::optional<nlohmann::ordered_json>> { co_return cloudList; },
            [this](nlohmann::ordered_json list) -> QCoro::Task<void> {
                cloudList = list;
                co_return;
            },
            [this] { return activeId; },
            [this](const std::optional<QString> &id) { activeId = id; },
        });
        // Loading comes after setStorage(), so the service reads this fixture's fields, which are
        // still empty at that point.
        TestUtil::await(CloudApiService::instance().load(true));
    }
    // Members are destroyed in reverse order, so settings, declared first, would go last.
    // Resetting it here ends it while the two storage fields still exist.
    void TearDown() override { settings.reset(); }
};

TEST_F(ArenaDefaultModel, TheWinnerBecomesTheDefaultByItsKind)
{
    // Each case names the winner's kind, the provider kind expected afterwards, and whether the
    // model counts as local. The cases share one settings provider and run in order, so each
    // starts from the choice the previous one left behind.
    struct Case {
        const char *kind;
        const char *wantKind;
        bool local;
    };
    // LM Studio follows Ollama with the same model id: the switch would bring
    // back the model remembered for LM Studio, and the winner must stay chosen.
    for (const Case c : {Case{"onDeviceGguf", "onDeviceGguf", true}, Case{"ollama", "ollama", false},
                         Case{"lmStudio", "lmStudio", false}, Case{"appleFoundation", "lmStudio", false}}) {
        // Model and spy are new for each case, so the single message expected below belongs to
        // this case alone.
        ArenaExplainerModel model;
        model.setSettingsProvider(settings.get());
        model.show({resultOf(QStringLiteral("w"), 30, 200, QString::fromLatin1(c.kind))}, {}, std::nullopt);
        QSignalSpy said(&model, &ArenaExplainerModel::message);
        ASSERT_TRUE(TestUtil::await(model.setAsDefaultAwaited(QStringLiteral("w")))) << c.kind;
        const AppSettings &s = settings->settings();
        EXPECT_EQ(s.activeProviderKind, QString::fromLatin1(c.wantKind)) << c.kind;
        if (c.local) {
            // For an on-device model the id goes into selectedLocalModelId, and selectedModel
            // holds the display name. For the other kinds selectedModel holds the model id itself.
            EXPECT_EQ(s.selectedLocalModelId, QStringLiteral("org/w"));
            EXPECT_EQ(s.selectedModel, QStringLiteral("Model w"));
        } else {
            EXPECT_EQ(s.selectedModel, QStringLiteral("org/w")) << c.kind;
        }
        ASSERT_EQ(said.size(), 1);
        EXPECT_EQ(said.at(0).at(0).toString(), QStringLiteral("Model w is now your default model."));
    }
}

TEST_F(ArenaDefaultModel, ACloudWinnerMakesItsProviderActive)
{
    CloudApiProvider provider;
    provider.id = QStringLiteral("prov-1");
    provider.name = QStringLiteral("Hosted");
    // The provider is saved first because the winner refers to it only by id, and that id has to
    // be known to the service when the default is set.
    TestUtil::await(CloudApiService::instance().saveProvider(provider));
    ArenaExplainerModel model;
    model.setSettingsProvider(settings.get());
    ArenaContestantResult winner = resultOf(QStringLiteral("w"), 30, 200, QStringLiteral("cloud"));
    // This link says which saved provider the winner ran on; the kind "cloud" alone could not tell
    // several apart.
    winner.contestant.cloudProviderId = provider.id;
    model.show({winner}, {}, std::nullopt);
    ASSERT_TRUE(TestUtil::await(model.setAsDefaultAwaited(QStringLiteral("w"))));
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("cloud"));
    EXPECT_EQ(settings->settings().selectedModel, QStringLiteral("org/w"));
    // Asserted before the optional is dereferenced on the next line.
    ASSERT_TRUE(CloudApiService::instance().activeProvider().has_value());
    EXPECT_EQ(CloudApiService::instance().activeProvider()->id, provider.id);
    // A local server's winner makes its provider active as well.
    CloudApiProvider ollama;
    ollama.id = QStringLiteral("prov-2");
    ollama.name = QStringLiteral("Ollama box");
    ollama.type = CloudApiType::ollama;
    TestUtil::await(CloudApiService::instance().saveProvider(ollama));
    ArenaContestantResult local = resultOf(QStringLiteral("o"), 30, 200, QStringLiteral("ollama"));
    local.contestant.cloudProviderId = ollama.id;
    // A second show() replaces the first results, so the model now knows "o" and the same object
    // can be used for both halves of the test.
    model.show({local}, {}, std::nullopt);
    ASSERT_TRUE(TestUtil::await(model.setAsDefaultAwaited(QStringLiteral("o"))));
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("ollama"));
    EXPECT_EQ(CloudApiService::instance().activeProvider()->id, ollama.id);
    TestUtil::await(CloudApiService::instance().removeProvider(ollama.id));
    // An unknown contestant changes nothing.
    EXPECT_FALSE(TestUtil::await(model.setAsDefaultAwaited(QStringLiteral("nobody"))));
    // The service is a singleton and outlives the test, so both saved providers are taken out
    // again. This one goes last, after the check that an unknown contestant is refused.
    TestUtil::await(CloudApiService::instance().removeProvider(provider.id));
}

} // namespace

#include "support/ShownQmlView.h"

#include <QQuickItem>
#include <QTest>

namespace
{

TEST(ArenaExplainerView, AFinishedRunDrawsItsScoringWithoutWarnings)
{
    // One scored contestant and one disqualified without components, so the screen has to draw
    // both kinds of card.
    ArenaScoreboard board;
    board.winnerId = QStringLiteral("a");
    board.ranking = {ArenaContestantScore{.contestantId = QStringLiteral("a"),
                                          .components = {ArenaScoreComponent{
                                              .label = QStringLiteral("Speed"),
                                              .description = QStringLiteral("Tokens per second against the fastest"),
                                              .valueLabel = QStringLiteral("40.0 t/s"),
                                              .normalized = 1.0,
                                              .weight = 0.45}},
                                          .total = 88.4,
                                          .disqualified = false,
                                          .reason = QString()},
                     ArenaContestantScore{.contestantId = QStringLiteral("b"),
                                          .components = {},
                                          .total = 0,
                                          .disqualified = true,
                                          .reason = QStringLiteral("Failed to respond")}};
    ShownQmlView shown(QStringLiteral("ArenaExplainerScreen"), {}, QSize(900, 1000));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    // The screen owns its model, so the test takes it from the root item. value() gives a null
    // pointer when the property is missing or has another type, hence the check before use.
    auto *model = shown.root->property("model").value<ArenaExplainerModel *>();
    ASSERT_NE(model, nullptr);
    // The data arrives after the screen has loaded, so the bindings are evaluated once with an
    // empty model and again with results.
    model->show({resultOf(QStringLiteral("a"), 40, 300), resultOf(QStringLiteral("b"), std::nullopt, std::nullopt)},
                board, QStringLiteral("a"));
    // Runs the event loop for 200 ms so that the new rows are created and any warnings they cause
    // are recorded before the check at the end.
    QTest::qWait(200);
    const QString dir = qEnvironmentVariable("PARVEL_SCREENSHOT_DIR");
    // A picture is saved only when the environment variable names a folder; the warnings are
    // checked either way.
    if (!dir.isEmpty()) shown.view.grabWindow().save(dir + QStringLiteral("/arena-explainer.png"));
    // On failure the collected warnings are printed one per line, so the log shows what the screen
    // complained about.
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// Settings' connect sheet for an "A.I Compatible API" or oMLX server with
// the key left empty: a server that needs none is tested without one and
// connects; one that answers 401 gets "An API key is required." and nothing
// is stored.
#include "ComposedApp.h"

#include "desktop/DesktopShellModel.h"
#include "services/cloudapi/CloudApiService.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

// Each case runs one path: the test server's answers are set, the app starts, Settings opens, a
// tile is clicked and the sheet gets the server's address but no key. Then the cases part. A
// refusal must show the text asking for a key and leave the server out of the settings; an
// accepting server must make the case's kind active with an empty key. Both end in a check of the
// requests the server recorded, so a sheet that decided without asking fails as well.
struct KeylessCase {
    const char *name;
    const char *tile;   // the add-server sheet's tile
    const char *kind;   // the provider kind the app uses once connected
    bool serverRefuses; // the server answers 401 without a key
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name;
// otherwise it would dump the struct's bytes.
void PrintTo(const KeylessCase &c, std::ostream *out)
{
    *out << c.name;
}

class KeylessServers : public ComposedApp, public ::testing::WithParamInterface<KeylessCase>
{
};

TEST_P(KeylessServers, AnEmptyKeyIsTriedAndOnlyARefusalAsksForOne)
{
    if (GetParam().serverRefuses) {
        // Both model list paths refuse, so a client that falls back from one to the other gets 401
        // again.
        const auto refused = FakeHttpServer::Response::json(R"({"error":{"message":"Missing API key"}})", 401);
        server.route("GET", QStringLiteral("/v1/models"), refused);
        server.route("GET", QStringLiteral("/models"), refused);
    }
    startApp();
    shellModel()->switchTab(DesktopShellModel::Settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("shellSettings") != nullptr; }, 10000));
    dismissGetReady(2000);
    closeModelSheet();
    QQuickItem *add = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (add = shown("serverRow_add")) != nullptr; }, 10000));
    WindowInput::click(*view, add);
    // Held in a local because the lambda below takes its constData() on each poll, for up to 20
    // seconds. The tile "omlx" gives "addServerTile_omlx".
    const QByteArray tileName = QByteArray("addServerTile_") + GetParam().tile;
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = shown(tileName.constData())) != nullptr; }, 20000));
    QTest::qWait(300);
    // Wheeled into the sheet's view, as a person scrolls its list.
    QQuickItem *list = tile->parentItem();
    // Items in a Flickable are children of its content item, so the climb has to pass at least
    // that one. Without a Flickable above the tile it ends at null.
    while (list && !list->inherits("QQuickFlickable"))
        list = list->parentItem();
    ASSERT_NE(list, nullptr);
    // Both positions are read again on each turn, as the wheel moves the tile. With a list from
    // 100 to 500, a tile centred at 620 gets a turn of -1, and the loop stops once the centre lies
    // between 110 and 490.
    for (int turns = 0; turns < 30; ++turns) {
        const QRectF box = WindowInput::sceneRect(list);
        const QPointF at = WindowInput::sceneRect(tile).center();
        if (at.y() > box.top() + 10 && at.y() < box.bottom() - 10) break;
        WindowInput::wheel(*view, WindowInput::centreOf(list), at.y() > box.bottom() ? -1 : 1, 80);
    }
    QTest::qWait(400); // the glide ends
    WindowInput::click(*view, tile);
    QQuickItem *address = nullptr;
    // The result is kept so that the screenshot is taken even when no sheet opened; the assertion
    // comes after it.
    const bool sheet = QTest::qWaitFor([&] { return (address = shown("serverAddressField")) != nullptr; }, 20000);
    screenshot(QStringLiteral("keyless-%1").arg(QString::fromLatin1(GetParam().name)));
    ASSERT_TRUE(sheet) << "the tile opened no connect sheet";
    QTest::qWait(300);
    WindowInput::click(*view, address);
    // Selects what the field already holds, so the typed address replaces it.
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    typeKeys(server.baseUrlString() + QStringLiteral("/v1"));
    const QString keyLabel = AppLocalizations::instance().text(QStringLiteral("connectSheetApiKeyOptional"));
    EXPECT_NE(QuickItems::findShownWith(shown("serverKeyField"), "text", keyLabel), nullptr)
        << "the key field is not labelled optional";
    WindowInput::click(*view, shown("serverConnectButton"));
    // Called only when an assertion fails, as its streamed message is not evaluated otherwise. It
    // gives text such as "GET /v1/models, GET /models".
    const auto asked = [&] {
        QStringList paths;
        for (const FakeHttpServer::Request &r : server.requests())
            paths.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path);
        return paths.join(QStringLiteral(", ")).toStdString();
    };

    const QString required = AppLocalizations::instance().text(QStringLiteral("serverConnectKeyRequired"));
    if (GetParam().serverRefuses) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QuickItems::findShownWith(view->contentItem(), "text", required) != nullptr; }, 20000))
            << "a refusing server does not ask for a key; the server was asked: " << asked();
        EXPECT_NE(settings()->settings().activeProviderKind, QString::fromLatin1(GetParam().kind))
            << "a refused server was stored";
        for (const CloudApiProvider &p : CloudApiService::instance().providers())
            EXPECT_NE(p.baseUrl.value_or(QString()), server.baseUrlString()) << "a refused server was stored";
    } else {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return settings()->settings().activeProviderKind == QLatin1String(GetParam().kind); }, 20000))
            << "the keyless server did not connect; the server was asked: " << asked();
        EXPECT_EQ(QuickItems::findShownWith(view->contentItem(), "text", required), nullptr);
        const std::optional<CloudApiProvider> provider = settings()->resolveCloudProvider();
        ASSERT_TRUE(provider.has_value());
        EXPECT_TRUE(provider->apiKey.isEmpty());
    }
    // Without this the loop below would pass on an empty list of requests.
    ASSERT_GE(server.requestCount(QStringLiteral("/v1/models")), 1) << "the server was never asked";
    // Holds for both outcomes: even a bare "Bearer" with no key after it counts as a header sent.
    for (const FakeHttpServer::Request &r : server.requests())
        EXPECT_TRUE(r.header("Authorization").isEmpty())
            << "an empty key was sent as " << r.header("Authorization").toStdString();
}

INSTANTIATE_TEST_SUITE_P(ConnectSheet, KeylessServers,
                         ::testing::Values(KeylessCase{"CompatibleApi", "openaiCompatible", "cloud", false},
                                           KeylessCase{"CompatibleApiThatRefuses", "openaiCompatible", "cloud", true},
                                           KeylessCase{"Omlx", "omlx", "omlx", false},
                                           KeylessCase{"OmlxThatRefuses", "omlx", "omlx", true}),
                         [](const ::testing::TestParamInfo<KeylessCase> &info) {
                             // GoogleTest needs these names to be unique and free of spaces and
                             // punctuation, since they become part of the test's name.
                             return std::string(info.param.name);
                         });

} // namespace

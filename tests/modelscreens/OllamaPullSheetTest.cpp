// The Ollama pull sheet in a shown window: a name typed and sent with Enter is
// pulled with its progress, and the sheet goes when the pull ends, so the
// page's result notice is not left under the sheet's dim layer.
#include "support/FakeHttpServer.h"
#include "support/FakeSettingsServices.h"
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include "providers/settings/SettingsProvider.h"
#include "screens/models/ServerModelManagementModel.h"
#include "support/SettingsProviderTestPeer.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

TEST(OllamaPullSheetView, ThePullsEndClosesTheSheetSoItsResultIsSeen)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The pull is answered in two JSON lines, first 5 of 10 and then success. The test needs to
    // see the running state in between, so the answer must not arrive all at once.
    server.route("POST", u"/api/pull"_s,
                 FakeHttpServer::Response::stream(
                     {"{\"status\":\"pulling\",\"completed\":5,\"total\":10}\n", "{\"status\":\"success\"}\n"}, 150,
                     "application/x-ndjson"));
    server.route("GET", u"/api/tags"_s, FakeHttpServer::Response::json(R"({"models":[{"name":"tiny:1b"}]})"));
    FakeSettingsServices fake;
    // The provider's address is that of the fake server, so the pull and the model list never need
    // a real Ollama.
    fake.providers = {fakeCloudProvider(u"p1"_s, CloudApiType::ollama, server.baseUrlString())};
    fake.activeProviderId = u"p1"_s;
    SettingsProvider settings(fake.make());
    settings.setSaveDelay(1);
    SettingsProviderTestPeer::record(settings).activeProviderKind = u"ollama"_s;
    // The manager keeps to the settings it is handed, and the sheet to the manager; declared in
    // this order, the view is destroyed first and the settings last.
    ServerModelManagementModel manager;
    manager.setSettingsProvider(&settings);
    QSignalSpy notices(&manager, &ServerModelManagementModel::notice);

    // The sheet is wrapped in a plain item, whose alias lets the test reach it from the root
    // object.
    ShownQmlView shown(QByteArray("import QtQuick\nimport Parvel.App\n"
                                  "Item { property alias sheet: s\n OllamaPullSheet { id: s } }\n"),
                       QSize(800, 700));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QQuickView &view = shown.view;
    QObject *holder = shown.root;
    QObject *sheet = holder->property("sheet").value<QObject *>();
    ASSERT_NE(sheet, nullptr);
    // The manager is set before opening, so the sheet has it by the time a name can be sent.
    sheet->setProperty("manager", QVariant::fromValue(&manager));
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 5000));

    // A name typed into the field and sent with Enter.
    QQuickItem *name = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (name = QuickItems::findShown(view.contentItem(), "ollamaPullName")); }, 5000));
    // Key events go to the window and from there to the item with focus, so the field is clicked
    // before typing.
    QuickItems::click(view, name);
    for (const QChar c : u"tiny:1b"_s)
        QTest::keyClick(&view, c.toLatin1());
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.pullRunning(); }, 5000)) << "Enter pulled nothing";
    // Checked while the pull runs: a sheet that closed on Enter would otherwise also pass the
    // final check.
    EXPECT_TRUE(sheet->property("visible").toBool()) << "the sheet closed while pulling";

    // Exactly one notice is expected for the whole pull, so the progress line must not raise one
    // of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 1; }, 10000));
    EXPECT_EQ(notices[0][0].toString(), u"Pulled tiny:1b"_s);
    EXPECT_TRUE(notices[0][1].toBool());
    // The sheet may still be on its way out when the notice arrives, so its disappearance is
    // waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, 5000))
        << "the sheet stays over the page after the pull";
    // One Enter must send one request, not a second one through another handler.
    EXPECT_EQ(server.requestCount(u"/api/pull"_s), 1);
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

} // namespace

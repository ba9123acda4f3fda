// The opt-in question and the persona picker: their models in C++, their
// screens shown offscreen.
#include "SyncSide.h"
#include "SyncTestSupport.h"

#include "screens/homesync/HomeSyncOptInModel.h"
#include "screens/homesync/HomeSyncPersonasModel.h"
#include "screens/homesync/HomeSyncScreenActions.h"
#include "services/homesync/HomeSyncTransport.h"
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"
#include "support/TestUtil.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace SyncTest;
using TestUtil::await;

namespace
{

// A host that answers every request with one snapshot, or not at all.
class CannedHost : public HomeSyncTransport
{
public:
    // Unset means the host is unreachable. The value is read at each request, so a test can change
    // it between passes.
    std::optional<HomeSyncSnapshot> snapshot;
    int requests = 0;
    QCoro::Task<HttpResponse> fetch(QByteArray verb, QUrl, HttpHeaders, QByteArray, int) override
    {
        ++requests;
        HttpResponse response;
        if (!snapshot) {
            response.errorString = QStringLiteral("Connection refused");
            co_return response;
        }
        response.status = 200;
        response.contentType = "application/json";
        HomeSyncSnapshot answer = *snapshot;
        // A POST is answered without conversations, while other verbs get the full snapshot. The
        // change is made on a copy, so the canned snapshot stays whole for later requests.
        if (verb == "POST") answer = answer.withConversations({});
        response.body = QByteArray::fromStdString(answer.toJson().dump());
        co_return response;
    }
};

// This is a free function because a coroutine keeps copies of its parameters, whereas a capturing
// lambda coroutine would reach its captures through a lambda object that may be gone by then. The
// side is passed by pointer and must outlive the task.
QCoro::Task<void> setEnabledIn(SyncSide *side, bool enabled)
{
    side->settings.homeSyncEnabled = enabled;
    side->settings.homeSyncPrompted = true;
    co_return;
}

// Saving ids also turns persona sync on, even for an empty list; the unreachable-host test counts
// on that.
QCoro::Task<void> setIdsIn(SyncSide *side, QStringList ids)
{
    side->settings.homeSyncPersonaIds = ids;
    side->settings.homeSyncPersonasEnabled = true;
    co_return;
}

// The models reach settings through HomeSyncScreenActions::current(), which is shared state
// outside the fixture. SetUp points it at this side and TearDown puts back a default one.
class HomeSyncScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_shared<CannedHost>();
        side.sync->setTransport(host);
        side.pairWith(QStringLiteral("https://relay.invalid/s/1"));
        // Each test starts paired but with sync off, the state in which the question is asked.
        // Tests that need saving to run a pass turn it on themselves.
        side.settings.homeSyncEnabled = false;
        HomeSyncScreenActions &actions = HomeSyncScreenActions::current();
        // Each call returns a copy of the settings as they are then, so a test can edit
        // side.settings directly and the models see it at their next read.
        actions.settings = [this] { return std::optional(side.settings); };
        actions.setHomeSyncEnabled = [this](bool on) { return setEnabledIn(&side, on); };
        actions.setHomeSyncPersonaIds = [this](QStringList ids) { return setIdsIn(&side, ids); };
    }
    // The stored lambdas capture this, so leaving them in place would let a later test call into a
    // destroyed fixture.
    void TearDown() override { HomeSyncScreenActions::current() = HomeSyncScreenActions{}; }

    SyncSide side;
    std::shared_ptr<CannedHost> host;
};

} // namespace

TEST_F(HomeSyncScreensTest, TheQuestionIsAskedOnceAndWordedByWhatEachSideHolds)
{
    // Three chats here and five on the host give the two numbers that the wording must show.
    for (const char *id : {"a", "b", "c"})
        await(side.db.insertConversationWithMessages(conversation(QString::fromLatin1(id), 1).conversation, {}));
    HomeSyncSnapshot held;
    for (int i = 0; i < 5; ++i)
        held.conversations.append(conversation(QStringLiteral("h%1").arg(i), 1));
    host->snapshot = held;

    HomeSyncOptInModel model;
    model.setService(side.sync.get());
    // The second model shares the service but is a separate object, so the guard against two
    // offers at once has to work across instances.
    HomeSyncOptInModel second;
    second.setService(side.sync.get());
    QSignalSpy shown(&model, &HomeSyncOptInModel::showDialog);
    model.offer();
    EXPECT_FALSE(await(second.offerNow())); // a second offer while one runs does nothing
    // offer() only starts the work. Waiting here runs the event loop so that the offer can finish,
    // for at most five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 5000));
    EXPECT_EQ(model.kindName(), "HomeSyncPromptKind.both");
    EXPECT_TRUE(model.body().startsWith("This phone has 3 chats and Parvel Zudu has 5.")) << model.body().toStdString();

    // The spy is made after the offer, so the single toast counted below belongs to the answer.
    QSignalSpy toast(&model, &HomeSyncOptInModel::toast);
    await(model.answerNow(true));
    EXPECT_TRUE(side.settings.homeSyncEnabled);
    EXPECT_TRUE(side.settings.homeSyncPrompted);
    ASSERT_EQ(toast.count(), 1);
    EXPECT_EQ(toast.first().at(0).toString(), "Chats and folders are now in sync");
    // The showing state is static and shared by all instances, so it must be cleared once the
    // question is answered.
    EXPECT_FALSE(HomeSyncOptInModel::isShowing());
    // Asked once: never again for this pairing.
    EXPECT_FALSE(await(model.offerNow()));
}

TEST_F(HomeSyncScreensTest, NotNowIsRememberedAndAFailedPassShowsItsText)
{
    host->snapshot.reset();
    HomeSyncOptInModel model;
    model.setService(side.sync.get());
    // An unreachable host does not stop the offer; the question is shown in its generic form,
    // without counts.
    ASSERT_TRUE(await(model.offerNow()));
    EXPECT_EQ(model.kindName(), "HomeSyncPromptKind.generic"); // host unreachable
    await(model.answerNow(false));
    EXPECT_FALSE(side.settings.homeSyncEnabled);
    // Declining counts as having been asked, so this flag is set while sync itself stays off.
    EXPECT_TRUE(side.settings.homeSyncPrompted);

    // Clearing the flag by hand lets the same pairing be asked again; with it set, offerNow would
    // return false.
    side.settings.homeSyncPrompted = false;
    ASSERT_TRUE(await(model.offerNow()));
    QSignalSpy toast(&model, &HomeSyncOptInModel::toast);
    await(model.answerNow(true));
    ASSERT_EQ(toast.count(), 1);
    // The first signal argument is the text and the second the icon name. The pass ran and failed,
    // so its failure text replaces the success message.
    EXPECT_EQ(toast.first().at(0).toString(), QString::fromLatin1(HomeSyncService::kUnreachableText));
    EXPECT_EQ(toast.first().at(1).toString(), "error");
}

TEST_F(HomeSyncScreensTest, PersonaRowsJoinBothSidesAndSaveTheTicks)
{
    SystemPrompt mine = persona("both", "Bea", 1);
    mine.color = 0xff336699;
    // The built-in persona is put on both sides on purpose, because the picker must leave it out.
    // The phone holds built-in, both and local, the host both, remote and built-in, which leaves
    // three distinct rows.
    side.settings.savedSystemPrompts = QList<SystemPrompt>{persona(HomeSyncService::kBuiltinPersonaId, "Default", 1),
                                                           mine, persona("local", "anna", 1)};
    // Two memories on the phone against five in the host's catalog entry: the row must show 5, not
    // the sum of 7.
    await(side.memory->addItem("one", "general", QStringLiteral("both"), MemoryScope::private_));
    await(side.memory->addItem("two", "general", QStringLiteral("both"), MemoryScope::private_));
    HomeSyncSnapshot held;
    held.personaCatalog = {HomeSyncPersonaInfo{"both", "Bea", at(1), 5},
                           HomeSyncPersonaInfo{"remote", "Carl", at(1), 0},
                           HomeSyncPersonaInfo{HomeSyncService::kBuiltinPersonaId, "Default", at(1)}};
    host->snapshot = held;

    HomeSyncPersonasModel model;
    // The tester watches the model's signals and indexes during the load and reports breaches of
    // the item model contract, which the value checks below would not notice.
    QAbstractItemModelTester tester(&model);
    model.setService(side.sync.get());
    model.setMemoryService(side.memory.get());
    // The model counts as loading before loadNow has even been called, so an empty list is not
    // mistaken for a finished one.
    EXPECT_TRUE(model.loading());
    await(model.loadNow());
    EXPECT_FALSE(model.loading());
    EXPECT_FALSE(model.reachError());
    ASSERT_EQ(model.rowCount(), 3);
    const auto role = [&model](int row, int role) { return model.data(model.index(row), role); };
    // Sorting ignores case: a plain comparison would put "Bea" before "anna", since capitals sort
    // first.
    EXPECT_EQ(role(0, HomeSyncPersonasModel::NameRole), "anna");
    EXPECT_EQ(role(1, HomeSyncPersonasModel::NameRole), "Bea");
    EXPECT_EQ(role(2, HomeSyncPersonasModel::NameRole), "Carl");
    EXPECT_EQ(role(0, HomeSyncPersonasModel::PlaceRole), "On your phone · No memories yet");
    EXPECT_EQ(role(1, HomeSyncPersonasModel::PlaceRole), "On both devices · 5 memories"); // the larger count
    EXPECT_EQ(role(2, HomeSyncPersonasModel::PlaceRole), "On this computer · No memories yet");
    // The colour was set on the phone's persona alone, so the joined row has to take it from that
    // side.
    EXPECT_EQ(role(1, HomeSyncPersonasModel::HasColorRole), true);
    // No saved selection: every row starts ticked.
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(role(row, HomeSyncPersonasModel::SelectedRole).toBool());

    // Row 0 is "anna", whose id is local. That leaves both and remote, saved in row order.
    model.setSelected(0, false);
    QSignalSpy finished(&model, &HomeSyncPersonasModel::finished);
    side.settings.homeSyncEnabled = true;
    await(model.saveNow());
    EXPECT_EQ(side.settings.homeSyncPersonaIds, QStringList({"both", "remote"}));
    EXPECT_TRUE(side.settings.homeSyncPersonasEnabled);
    EXPECT_EQ(finished.count(), 1);

    // With a selection only its ids start ticked, a host-only one included.
    side.settings.homeSyncPersonaIds = {"remote"};
    // A fresh model is used because the first one still holds the ticks changed above.
    HomeSyncPersonasModel again;
    again.setService(side.sync.get());
    again.setMemoryService(side.memory.get());
    await(again.loadNow());
    QStringList ticked;
    for (const HomeSyncPersonasModel::Row &row : again.rows())
        if (row.selected) ticked.append(row.id);
    EXPECT_EQ(ticked, QStringList({"remote"}));
}

TEST_F(HomeSyncScreensTest, AnUnreachableHostLeavesTheLocalRowsAndTheWarning)
{
    side.settings.savedSystemPrompts = QList<SystemPrompt>{persona("local", "Lou", 1)};
    host->snapshot.reset();
    HomeSyncPersonasModel model;
    model.setService(side.sync.get());
    model.setMemoryService(side.memory.get());
    await(model.loadNow());
    // A failed request is flagged, but the phone's own personas are still listed, so the picker
    // stays usable.
    EXPECT_TRUE(model.reachError());
    ASSERT_EQ(model.rowCount(), 1);
    // Saving with nothing ticked stores an empty selection and tells the failure.
    model.setSelected(0, false);
    QSignalSpy toast(&model, &HomeSyncPersonasModel::toast);
    // With sync on, saving also runs a pass. The host is down, so that pass fails, yet the
    // selection must be stored all the same.
    side.settings.homeSyncEnabled = true;
    await(model.saveNow());
    EXPECT_TRUE(side.settings.homeSyncPersonaIds.isEmpty());
    EXPECT_TRUE(side.settings.homeSyncPersonasEnabled);
    ASSERT_EQ(toast.count(), 1);
    EXPECT_EQ(toast.first().at(1).toString(), "error");
}

TEST_F(HomeSyncScreensTest, ScreensShowWithoutWarnings)
{
    side.settings.savedSystemPrompts = QList<SystemPrompt>{persona("local", "Lou", 1)};
    HomeSyncSnapshot held;
    held.personaCatalog = {HomeSyncPersonaInfo{"remote", "Carl", at(1), 3, false, 0xff884422}};
    host->snapshot = held;
    ShownQmlView screen(QStringLiteral("HomeSyncPersonasScreen"), {}, QSize(480, 640));
    // This must pass before screen.root is used, since a view that failed to load may have no root
    // object.
    ASSERT_TRUE(screen.error.isEmpty()) << screen.error.toStdString();
    auto *model = screen.root->property("model").value<HomeSyncPersonasModel *>();
    ASSERT_NE(model, nullptr);
    // The screen's own model uses the process-wide service; load this side's instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loading(); }, 5000));
    model->setService(side.sync.get());
    model->setMemoryService(side.memory.get());
    await(model->loadNow());
    QTest::qWait(50);
    // Pictures are saved only when the environment variable names a folder; an ordinary run writes
    // nothing.
    if (const QString shot = qEnvironmentVariable("PARVEL_SCREENSHOT_DIR"); !shot.isEmpty())
        screen.view.grabWindow().save(shot + QStringLiteral("/HomeSyncPersonasScreen.png"));
    // Lou comes from the phone and Carl from the host's catalog.
    EXPECT_EQ(model->rowCount(), 2);

    // The dialog is a popup: it is shown over a plain page.
    QQuickView page;
    // This page is a bare QQuickView, so its QML warnings have to be collected by hand. They are
    // kept apart from the ones that ShownQmlView gathers for the first screen.
    QStringList dialogWarnings;
    // The import path must be set before the component is compiled, or Parvel.App could not be
    // found.
    page.engine()->addImportPath(TestPaths::qmlImportDir());
    page.setResizeMode(QQuickView::SizeRootObjectToView);
    QObject::connect(page.engine(), &QQmlEngine::warnings, [&dialogWarnings](const QList<QQmlError> &list) {
        for (const QQmlError &e : list)
            dialogWarnings << e.toString();
    });
    QQmlComponent component(page.engine());
    // The QML is compiled from this text. The URL merely gives the component a name and a base
    // address, so no such file has to exist.
    component.setData("import QtQuick\nimport Parvel.App\nRectangle { color: ThemeProvider.theme.surface\n"
                      "  HomeSyncOptInDialog { objectName: \"optIn\" } }\n",
                      QUrl(QStringLiteral("file:///parvel-test/OptInPage.qml")));
    // Creating the root by hand lets a QML error be reported with its text before the window is
    // involved.
    QObject *root = component.create();
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    page.setContent(component.url(), &component, root);
    page.resize(480, 640);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QObject *dialog = root->findChild<QObject *>(QStringLiteral("optIn"));
    ASSERT_NE(dialog, nullptr);
    // The dialog's type is defined in QML, so C++ calls its functions by name through the
    // meta-object system.
    QMetaObject::invokeMethod(dialog, "open");
    // The pause gives the opening transition time to run, so that the picture shows the finished
    // dialog.
    QTest::qWait(300);
    if (const QString shot = qEnvironmentVariable("PARVEL_SCREENSHOT_DIR"); !shot.isEmpty())
        page.grabWindow().save(shot + QStringLiteral("/HomeSyncOptInDialog.png"));
    EXPECT_TRUE(dialog->property("visible").toBool());
    QMetaObject::invokeMethod(dialog, "close");
    QTest::qWait(50);
    // Checked last, after closing, so that warnings raised while the dialog opens or closes count
    // as well.
    EXPECT_TRUE(dialogWarnings.isEmpty()) << dialogWarnings.join('\n').toStdString();
    EXPECT_TRUE(screen.warnings.isEmpty()) << screen.warnings.join('\n').toStdString();
}

// The window's opt-in host makes its dialog only when its model shows the
// offer (most starts never do); the dialog then works through that model.
TEST(HomeSyncOptInHostView, TheDialogIsMadeWhenTheOfferShows)
{
    ShownQmlView page(QStringLiteral("HomeSyncOptInHost"), {}, QSize(480, 640));
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    QQuickItem *host = page.item();
    ASSERT_NE(host, nullptr);
    // Searches again at each call, from the window's content item instead of the host, so the same
    // lambda serves before and after the dialog is made.
    const auto dialogs = [&] {
        return QuickItems::madeFrom(page.view.contentItem(), QStringLiteral("HomeSyncOptInDialog"));
    };
    auto *model = host->findChild<HomeSyncOptInModel *>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(dialogs().isEmpty()) << "made before the offer";

    // The signal is emitted directly, so the test needs no service, pairing or host. The next line
    // does not wait, so the dialog has to be made while the signal is handled.
    Q_EMIT model->showDialog();
    ASSERT_EQ(dialogs().size(), 1);
    QObject *dialog = dialogs().first();
    // The dialog must use the host's own model; with another one, an answer given in it would not
    // reach the model that made the offer.
    EXPECT_EQ(dialog->property("model").value<QObject *>(), model);
    // A popup's opened property turns true once the enter transition has ended, whereas visible is
    // already true when it starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 3000));
    // A second offer opens the same dialog again.
    QMetaObject::invokeMethod(dialog, "close");
    // The dialog must be fully hidden first, or the visibility check after the second offer would
    // pass without any reopening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 3000));
    Q_EMIT model->showDialog();
    // The count stays at one, so the second offer did not add another dialog.
    EXPECT_EQ(dialogs().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, 3000));
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

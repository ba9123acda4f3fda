// The board's dialogs shown in a window as the app opens them: the ticket
// dialog with its error's log, the update announcement, the admins' role
// sheet and the publishers' changelog form. Each must show without QML
// warnings; with PARVEL_SCREENSHOT_DIR set each is also saved there to be
// looked at.
#include "community/CommunityTestSupport.h"
#include "screens/community/ChangelogModels.h"
#include "screens/community/CommunityScreenSupport.h"
#include "services/community/CommunityAdmin.h"
#include "services/storage/Preferences.h"
#include "services/support/SupportTicketFlow.h"
#include "support/QuickItems.h"
#include "support/SettledWindow.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace
{

// A piece of QML around one dialog, shown; the engine's warnings are kept.
struct DialogWindow {
    QQuickView view;
    // Null when the QML could not be built; popup() then finds nothing and the destructor leaves
    // early. After setContent() it is the view's root object, so it is deleted through the view.
    QObject *root = nullptr;
    QStringList warnings;
    QString error;

    // Builds the QML, shows the window and calls the wrapper's openDialog() once the window is
    // exposed. A failure on the way is put in error and no dialog is opened, so tests look at
    // error before they look for the popup.
    DialogWindow(const QByteArray &qml, const QVariantMap &properties, QSize size)
    {
        // The import path must be in place before the component is compiled, because the wrapper's
        // import of Parvel.App is resolved then.
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // Connected before the component exists, so warnings raised while its objects are created
        // are kept as well.
        QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(QStringLiteral("file:///parvel-test/DialogWindow.qml")));
        // Initial properties are in place before the bindings are first evaluated, so what a test
        // passes as draft or userId is there from the start.
        root = component.createWithInitialProperties(properties);
        if (!root) {
            error = component.errorString();
            return;
        }
        view.setContent(component.url(), &component, root);
        view.resize(size);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            error = QStringLiteral("the window was never shown");
        else
            QMetaObject::invokeMethod(root, "openDialog");
    }
    // The popups close first, after a frame, so their pictures let go while
    // the window still draws.
    ~DialogWindow()
    {
        if (!root) return;
        // Guarded pointers, since closing one popup may destroy another in the list; its entry
        // then turns null and is passed over.
        QList<QPointer<QObject>> popups;
        for (QObject *object : root->findChildren<QObject *>())
            if (object->inherits("QQuickPopup")) popups.append(object);
        for (const QPointer<QObject> &popup : popups)
            if (popup) popup->setProperty("visible", false);
        view.update();
        QTest::qWait(150);
        // The root goes while the window and the engine still exist, and the waits around
        // releaseResources() give the render side time to finish before the members are destroyed.
        delete view.rootObject();
        QTest::qWait(100);
        view.releaseResources();
        QTest::qWait(50);
        // Flushes what deleteLater() has queued, for all receivers, so that leftovers of this
        // window are not deleted during the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QObject *popup() const { return root ? root->findChild<QObject *>(QStringLiteral("shownDialog")) : nullptr; }
    // The popup's opened property turns true once the enter transition is over, not as soon as the
    // popup is visible.
    bool popupShown() const { return popup() && popup()->property("opened").toBool(); }

    // Saves nothing unless the variable is set; "role-sheet" then becomes
    // community-role-sheet.png. The directory is made if it is missing, and the window must still
    // be shown.
    void save(const QString &name)
    {
        const QString dir = qEnvironmentVariable("PARVEL_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        view.grabWindow().save(dir + QStringLiteral("/community-") + name + QStringLiteral(".png"));
    }
};

// `opening` runs once the window shows the dialog's parent.
QByteArray aroundDialog(const QByteArray &dialog, const QByteArray &opening)
{
    // dialog is a QML type name and opening the JavaScript body of openDialog(). With
    // "ChangelogAdminForm" and "shown.open()" the wrapper holds a ChangelogAdminForm with the id
    // shown and a function that calls shown.open(). draft and userId are declared here so that
    // tests can pass them as initial properties and read them back as window.draft and
    // window.userId.
    return "import QtQuick\nimport QtQuick.Controls\nimport Parvel.App\n"
           "Rectangle {\n"
           "    id: window\n"
           "    property var draft: ({})\n"
           "    property string userId: \"\"\n"
           "    color: ThemeProvider.theme.surface\n" +
           dialog + " { id: shown; objectName: \"shownDialog\" }\n" + "    function openDialog() { " + opening +
           " }\n}\n";
}

class CommunityDialogs : public CommunityBoardRig
{
protected:
    void SetUp() override
    {
        CommunityBoardRig::SetUp();
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("dialog-prefs.json")));
        ChangelogDialogModel::setPreferencesForTests(prefs.get());
        CommunityScreenSupport::setBackendForTests(admin.get());
        CloudBackend::setInstanceForTests(admin.get());
        CloudBackend::markReady();
    }
    void TearDown() override
    {
        // The pointers handed out in SetUp() are static state that outlives the test, so they are
        // cleared before the base is torn down and prefs is freed.
        CloudBackend::setInstanceForTests(nullptr);
        CommunityScreenSupport::setBackendForTests(nullptr);
        ChangelogDialogModel::setPreferencesForTests(nullptr);
        ChangelogDialogModel::setInstalledVersionForTests(QString());
        CommunityBoardRig::TearDown();
    }

    // Shows the dialog, waits until it is open and its content settled.
    void expectShown(DialogWindow &window, const QString &name)
    {
        ASSERT_TRUE(window.error.isEmpty()) << window.error.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.popupShown(); }, 5000)) << name.toStdString();
        // Waiting for stillness before the picture keeps half-finished animations out of it;
        // warnings are looked at last, so those from opening and drawing count too.
        EXPECT_TRUE(SettledWindow::waitSettled(window.view)) << name.toStdString() << " keeps moving";
        window.save(name);
        EXPECT_TRUE(window.warnings.isEmpty()) << name.toStdString() << ":\n"
                                               << window.warnings.join(u'\n').toStdString();
    }

    std::unique_ptr<Preferences> prefs;
};

TEST_F(CommunityDialogs, TheTicketDialogOpensWithItsErrorAndLog)
{
    const QString log = dir.filePath(QStringLiteral("parvel-error-1.log"));
    {
        // The inner block closes the file, so the log is fully written before the dialog is given
        // its path.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Error: disk full\n  at ConversationStore::save\n");
    }
    SupportTicketFlow::Draft draft;
    draft.title = QStringLiteral("Error: disk full while saving the conversation");
    draft.description = QStringLiteral("The chat stopped saving after a long reply.");
    draft.category = FeatureCategory::bugFix;
    draft.files = {log};
    draft.fromError = true;
    draft.errorFingerprint = QStringLiteral("disk full");
    DialogWindow window(aroundDialog("SupportTicketDialog", "shown.start(window.draft)"),
                        {{QStringLiteral("draft"), draft.toVariant()}}, QSize(720, 820));
    expectShown(window, QStringLiteral("ticket-dialog"));
}

// Every field of the ticket dialog carries its label above it, also the
// name field, whose hint alone vanished as soon as a name was typed.
TEST_F(CommunityDialogs, EveryTicketFieldHasItsLabelAboveIt)
{
    DialogWindow window(aroundDialog("SupportTicketDialog", "shown.start(window.draft)"), {}, QSize(720, 820));
    expectShown(window, QStringLiteral("ticket-labels"));
    // A popup is drawn in the window's overlay, outside the wrapper's Rectangle, so the search
    // starts at the window's content item.
    QQuickItem *content = window.view.contentItem();
    const struct {
        const char *field;
        const char *label;
    } fields[] = {
        {"supportTicketTitleField", "Title *"},
        {"supportTicketDescriptionField", "Description *"},
        {"supportTicketNameField", "Your name (optional)"},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.label);
        QQuickItem *field = QuickItems::findShown(content, f.field);
        QQuickItem *label = QuickItems::findShownWith(content, "text", QString::fromUtf8(f.label));
        ASSERT_NE(field, nullptr);
        ASSERT_NE(label, nullptr);
        const QRectF fieldBox = field->mapRectToScene(field->boundingRect());
        const QRectF labelBox = label->mapRectToScene(label->boundingRect());
        // One pixel of overlap is allowed. With a label that ends at 100, the field may start from
        // 99 up to just under 124.
        EXPECT_LE(labelBox.bottom(), fieldBox.top() + 1);
        EXPECT_LT(fieldBox.top() - labelBox.bottom(), 24) << "the label belongs to the field below it";
    }
}

TEST_F(CommunityDialogs, TheUpdateAnnouncementShowsANewerVersionsChanges)
{
    ChangelogDialogModel::setInstalledVersionForTests(QStringLiteral("1.4.0"));
    const nlohmann::ordered_json entry{{"version", "1.5.0"},
                                       {"title", "Faster start and a calmer board"},
                                       {"changes",
                                        {"Chats open twice as fast", "The board shows what is new on your requests",
                                         "Support tickets carry the error's log, so we can see what went wrong"}},
                                       {"createdAt", CloudTimestamp::make(1'800'000'000'000)}};
    TestUtil::await(seed->setDocument(QStringLiteral("changelog"), QStringLiteral("e1"), entry, false));
    // The opening does nothing: the dialog has to look up the entry and open by itself within the
    // time expectShown() waits.
    DialogWindow window(aroundDialog("ChangelogDialog", "{}"), {}, QSize(720, 640));
    expectShown(window, QStringLiteral("changelog-dialog"));
}

// The window's changelog host checks once it is due, and makes the dialog only
// for a newer version's entry (most starts have none).
TEST_F(CommunityDialogs, TheChangelogHostMakesItsDialogOnlyForANewerVersion)
{
    const nlohmann::ordered_json entry{{"version", "1.5.0"},
                                       {"title", "Faster start"},
                                       {"changes", {"Chats open twice as fast"}},
                                       {"createdAt", CloudTimestamp::make(1'800'000'000'000)}};
    TestUtil::await(seed->setDocument(QStringLiteral("changelog"), QStringLiteral("e1"), entry, false));
    // The stored entry stays the same and the installed version changes: 1.5.0 against 1.5.0 must
    // make no dialog, 1.4.0 against 1.5.0 must make one.
    for (const bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "an older version installed" : "the same version installed");
        ChangelogDialogModel::setInstalledVersionForTests(newer ? QStringLiteral("1.4.0") : QStringLiteral("1.5.0"));
        DialogWindow window(aroundDialog("ChangelogHost", "shown.due = true"), {}, QSize(720, 640));
        ASSERT_TRUE(window.error.isEmpty()) << window.error.toStdString();
        // Searches anew on every call, because the dialog does not exist until the host makes it.
        const auto dialogs = [&] {
            return QuickItems::madeFrom(window.view.contentItem(), QStringLiteral("ChangelogDialog"));
        };
        if (newer) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().size() == 1; }, 5000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs().first()->property("opened").toBool(); }, 3000));
        } else {
            // An absence sends no signal to wait for, so the test gives a wrong dialog a fixed
            // time to turn up.
            QTest::qWait(1500); // nothing-happens wait
            EXPECT_TRUE(dialogs().isEmpty()) << "made with nothing to announce";
        }
        EXPECT_TRUE(window.warnings.isEmpty()) << window.warnings.join(u'\n').toStdString();
    }
}

TEST_F(CommunityDialogs, TheRoleSheetAndTheChangelogFormOpenForStaff)
{
    // Written before the sheet opens, so that a switch left off would show that the stored flag
    // was not read.
    TestUtil::await(CommunityAdminWrites(*admin).setModerator(bobId, true));
    {
        DialogWindow window(aroundDialog("AdminUserManageSheet", "shown.show(\"Bob\", window.userId)"),
                            {{QStringLiteral("userId"), bobId}}, QSize(720, 640));
        expectShown(window, QStringLiteral("role-sheet"));
        const QObject *moderator = window.root->findChild<QObject *>(QStringLiteral("adminModeratorSwitch"));
        ASSERT_NE(moderator, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return moderator->property("checked").toBool(); }))
            << "the switch shows the stored flag";
    }
    {
        DialogWindow window(aroundDialog("ChangelogAdminForm", "shown.open()"), {}, QSize(720, 760));
        expectShown(window, QStringLiteral("changelog-form"));
    }
}

} // namespace

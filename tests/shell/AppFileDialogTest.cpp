// The app's file dialog in a shown window, driven by clicks and keys.
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace
{

// A failed ASSERT leaves only this helper; the caller runs on. The file is closed when the QFile
// goes out of scope.
void touchFile(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Walks the item tree depth first and appends matches in child order, which is the order the name
// lists are compared in. A hidden item ends the walk for its whole subtree, so what is found is
// what is shown.
void visibleItems(QQuickItem *item, const std::function<bool(QQuickItem *)> &match, QList<QQuickItem *> &out)
{
    if (!item || !item->isVisible()) return;
    if (match(item)) out.append(item);
    for (QQuickItem *child : item->childItems())
        visibleItems(child, match, out);
}

class FileDialogView : public ::testing::Test
{
protected:
    // Builds a folder with sub, a.txt, b.txt, c.md and sub/inner.txt, then shows a page that holds
    // the dialog and logs each outcome in answers.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder has to exist before inner.txt is written, since QFile creates no directories.
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        touchFile(dir.filePath(QStringLiteral("a.txt")));
        touchFile(dir.filePath(QStringLiteral("b.txt")));
        touchFile(dir.filePath(QStringLiteral("c.md")));
        touchFile(dir.filePath(QStringLiteral("sub/inner.txt")));
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        // Collects QML warnings for the whole life of the test; TearDown fails the test if there
        // were any.
        QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(view.engine());
        // The alias lets the tests reach the dialog from C++. Outcomes are appended rather than
        // overwritten, so a test that opens the dialog twice can tell the second answer by the
        // list's size.
        component.setData("import QtQuick\nimport Parvel.App\nItem {\n"
                          "  property alias dialog: d\n  property var answers: []\n"
                          "  AppFileDialog { id: d; onAccepted: answers = answers.concat(['accepted']);"
                          " onRejected: answers = answers.concat(['rejected']) }\n}\n",
                          QUrl(QStringLiteral("file:///parvel-test/FileDialogHost.qml")));
        root = qobject_cast<QQuickItem *>(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        view.setContent(component.url(), &component, root);
        view.resize(900, 700);
        view.show();
        // Clicks are sent to positions in the window, so it must be on screen and laid out first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        dialog = root->property("dialog").value<QObject *>();
        ASSERT_TRUE(dialog);
    }
    // As ShownQmlView does: the pictures go in one last frame while the window
    // still draws, so the scene graph lets go of their textures.
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when the dialog may never
        // have been found.
        if (dialog) dialog->setProperty("visible", false);
        for (QQuickItem *child : view.contentItem()->childItems())
            child->setVisible(false);
        view.update();
        QTest::qWait(150);
        delete view.rootObject();
        QTest::qWait(100);
        view.releaseResources();
        QTest::qWait(50);
        // A null receiver means all objects: whatever was handed to deleteLater goes now, so
        // warnings raised by that clean-up are still counted below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }

    // Sets the mode, the folder and any extra properties, then waits until the dialog reports that
    // it is open. Files in the list can appear later than that, so tests wait for the entries
    // separately.
    void open(int mode, const QVariantMap &properties = {})
    {
        dialog->setProperty("fileMode", mode);
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(dir.path()));
        // Applied after the default folder, so a test can replace it, for example with an empty
        // URL for "no folder given".
        for (auto it = properties.begin(); it != properties.end(); ++it)
            dialog->setProperty(it.key().toUtf8().constData(), it.value());
        QMetaObject::invokeMethod(dialog, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
    }
    // Searches the tree afresh on every call because the entries change with the folder. Tests
    // wait on this in a loop instead of keeping the list.
    QList<QQuickItem *> entries()
    {
        QList<QQuickItem *> out;
        visibleItems(
            view.contentItem(), [](QQuickItem *i) { return i->objectName() == QLatin1String("fileDialogEntry"); }, out);
        return out;
    }
    QStringList entryNames()
    {
        QStringList names;
        for (QQuickItem *entry : entries())
            names << entry->property("fileName").toString();
        return names;
    }
    // Null means the entry isn't shown at the moment, which is what the wait conditions test for.
    QQuickItem *entry(const QString &name)
    {
        for (QQuickItem *item : entries())
            if (item->property("fileName").toString() == name) return item;
        return nullptr;
    }
    // A negative index counts from the end: with five crumbs, -2 gives index 3. QList::value
    // returns null when the index is out of range, so a missing item can be tested for without a
    // separate search.
    QQuickItem *named(const QString &objectName, int which = 0)
    {
        QList<QQuickItem *> out;
        visibleItems(
            view.contentItem(), [&](QQuickItem *i) { return i->objectName() == objectName; }, out);
        return out.value(which < 0 ? out.size() + which : which);
    }
    // Clicks the middle of the item as it is placed now. An item that is still moving would be
    // missed, so callers let the layout settle first.
    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    }
    void doubleClick(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseDClick(&view, Qt::LeftButton, {}, at);
    }
    QStringList answers() { return root->property("answers").toStringList(); }
    QList<QUrl> selectedFiles()
    {
        QVariant value = dialog->property("selectedFiles");
        // A QML array can arrive wrapped in a QJSValue, which has to be unwrapped before toList
        // gives its elements.
        if (value.canConvert<QJSValue>()) value = value.value<QJSValue>().toVariant();
        QList<QUrl> urls;
        for (const QVariant &url : value.toList())
            urls << url.toUrl();
        return urls;
    }

    // Declared before the view so that the folder is removed only after the view is gone.
    QTemporaryDir dir;
    QQuickView view;
    // Both pointers are borrowed: the dialog belongs to the page, and TearDown deletes the page
    // through the view.
    QQuickItem *root = nullptr;
    QObject *dialog = nullptr;
    QStringList warnings;
};

// The modes as AppFileDialog numbers them.
constexpr int kOpenFile = 0, kOpenFiles = 1, kSaveFile = 2, kOpenFolder = 3;

TEST_F(FileDialogView, OpensAFileThroughItsFolderByClicks)
{
    open(kOpenFile, {{QStringLiteral("nameFilters"), QStringList{"Text (*.txt)", "All files (*)"}}});
    // The first filter is in force, so c.md is missing. Folders pass any filter and come before
    // the files.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return entryNames() == QStringList({"sub", "a.txt", "b.txt"});
        },
        5000))
        << entryNames().join(u',').toStdString();
    QQuickItem *accept = named(QStringLiteral("fileDialogAccept"));
    ASSERT_TRUE(accept);
    EXPECT_FALSE(accept->isEnabled()) << "nothing picked yet";
    // A double click on a folder enters it and gives no answer.
    doubleClick(entry(QStringLiteral("sub")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryNames() == QStringList({"inner.txt"}); }, 5000));
    // The path bar's second-last folder is the one the dialog opened in.
    click(named(QStringLiteral("fileDialogCrumb"), -2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("b.txt")) != nullptr; }, 5000));
    click(entry(QStringLiteral("b.txt")));
    // The button was found before the folder changes and is used again here: it stays the same
    // item while the entries come and go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return accept->isEnabled(); }, 2000));
    click(accept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers().isEmpty(); }, 5000));
    EXPECT_EQ(answers(), QStringList{"accepted"});
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(dir.filePath("b.txt")));
}

TEST_F(FileDialogView, SavesUnderTheNameWhatEverTheUserClicksInThePathBar)
{
    // The file lies in sub while open() sets the folder above it; the file's folder wins, as the
    // wait for inner.txt shows. No chat.pdf exists there, so saving needs no second click.
    open(kSaveFile, {{QStringLiteral("selectedFile"), QUrl::fromLocalFile(dir.filePath("sub/chat.pdf"))}});
    QQuickItem *name = named(QStringLiteral("fileDialogName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("chat.pdf"));
    QQuickItem *accept = named(QStringLiteral("fileDialogAccept"));
    EXPECT_EQ(accept->property("text").toString(), QStringLiteral("Save"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("inner.txt")) != nullptr; }, 5000));
    // A folder in the path bar or the list moves there; the name stays.
    click(named(QStringLiteral("fileDialogCrumb"), -2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("sub")) != nullptr; }, 5000));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("chat.pdf"));
    // Entering a folder in save mode must neither save nor put the folder's name in the name
    // field.
    doubleClick(entry(QStringLiteral("sub")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("inner.txt")) != nullptr; }, 5000));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("chat.pdf"));
    click(accept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers().isEmpty(); }, 5000));
    // The result joins the folder shown at the end with the name kept since the start.
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(dir.filePath("sub/chat.pdf")));
}

TEST_F(FileDialogView, AnExistingFileIsReplacedOnlyOnTheSecondSave)
{
    open(kSaveFile, {{QStringLiteral("selectedFile"), QUrl::fromLocalFile(dir.filePath("a.txt"))}});
    QQuickItem *accept = named(QStringLiteral("fileDialogAccept"));
    // The first click finds a.txt on disk, so it only brings up the notice naming that file. The
    // dialog stays open and gives no answer until the second click.
    click(accept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return named(QStringLiteral("fileDialogNotice")) != nullptr; }, 5000));
    EXPECT_TRUE(named(QStringLiteral("fileDialogNotice"))->property("text").toString().contains("a.txt"));
    EXPECT_TRUE(answers().isEmpty());
    click(accept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers().isEmpty(); }, 5000));
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(dir.filePath("a.txt")));
}

TEST_F(FileDialogView, TypingAFoldersNameOpensItAndASlashIsRefused)
{
    open(kSaveFile, {{QStringLiteral("selectedFile"), QUrl::fromLocalFile(dir.filePath("x.pdf"))}});
    QQuickItem *name = named(QStringLiteral("fileDialogName"));
    QQuickItem *accept = named(QStringLiteral("fileDialogAccept"));
    // A name with a slash would point into another folder, so the button goes off and a notice
    // appears.
    name->setProperty("text", QStringLiteral("a/b.pdf"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !accept->isEnabled(); }, 2000));
    ASSERT_TRUE(named(QStringLiteral("fileDialogNotice")));
    name->setProperty("text", QStringLiteral("sub"));
    // The notice goes and the buttons move down before a person clicks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return named(QStringLiteral("fileDialogNotice")) == nullptr; }, 2000));
    // Gives the layout time to settle, as click() works out its target from the button's present
    // position.
    QTest::qWait(50);
    // The typed text names an existing folder, so accepting moves into it instead of saving a file
    // called sub.
    click(accept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("inner.txt")) != nullptr; }, 5000))
        << accept->isEnabled() << " " << dialog->property("replaceAsked").toString().toStdString() << " "
        << entryNames().join(u',').toStdString();
    EXPECT_TRUE(answers().isEmpty());
}

// Uses one dialog twice: first to cancel it with Escape, then to pick two files that aren't
// neighbours.
TEST_F(FileDialogView, EscapeCancelsAndCtrlClickPicksSeveral)
{
    open(kOpenFiles);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("c.md")) != nullptr; }, 5000));
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers().isEmpty(); }, 5000));
    EXPECT_EQ(answers(), QStringList{"rejected"});

    open(kOpenFiles);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("c.md")) != nullptr; }, 5000));
    click(entry(QStringLiteral("a.txt")));
    QQuickItem *c = entry(QStringLiteral("c.md"));
    // click() sends no modifier, so the Ctrl click is written out. Without Ctrl it would replace
    // a.txt instead of adding to it.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier,
                      c->mapToScene(QPointF(c->width() / 2, c->height() / 2)).toPoint());
    click(named(QStringLiteral("fileDialogAccept")));
    // The earlier rejection is still in the list, so the second outcome makes two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers().size() == 2; }, 5000));
    EXPECT_EQ(selectedFiles(),
              (QList<QUrl>{QUrl::fromLocalFile(dir.filePath("a.txt")), QUrl::fromLocalFile(dir.filePath("c.md"))}));
}

TEST_F(FileDialogView, AFolderDialogListsFoldersAndTakesThePickedOne)
{
    open(kOpenFolder);
    // The three files beside sub are left out in this mode.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryNames() == QStringList({"sub"}); }, 5000))
        << entryNames().join(u',').toStdString();
    click(entry(QStringLiteral("sub")));
    click(named(QStringLiteral("fileDialogAccept")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers().isEmpty(); }, 5000));
    // A folder choice is reported in a property of its own, not in selectedFile.
    EXPECT_EQ(dialog->property("selectedFolder").toUrl(), QUrl::fromLocalFile(dir.filePath("sub")));
}

// A dialog with no folder of its own opens where the last choice was made:
// a cancelled one leaves that place as it was.
TEST_F(FileDialogView, ADialogWithoutAFolderOpensWhereTheLastChoiceWasMade)
{
    open(kOpenFile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("sub")) != nullptr; }, 5000));
    doubleClick(entry(QStringLiteral("sub")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("inner.txt")) != nullptr; }, 5000));
    // A double click on a file picks and accepts it in one go, which also makes sub the remembered
    // folder.
    doubleClick(entry(QStringLiteral("inner.txt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers().size() == 1; }, 5000));

    // Opened again with no folder given: the chosen file's folder, not home.
    open(kOpenFiles, {{QStringLiteral("currentFolder"), QUrl()}});
    // The temporary folder itself would list four entries, so a single inner.txt shows that the
    // dialog started in sub.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryNames() == QStringList({"inner.txt"}); }, 5000))
        << entryNames().join(u',').toStdString();
    // Moving up and cancelling remembers nothing.
    click(named(QStringLiteral("fileDialogCrumb"), -2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("c.md")) != nullptr; }, 5000));
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers().size() == 2; }, 5000));
    // The cancelled dialog had moved up to the parent folder. Finding sub again shows that only an
    // accepted choice is remembered.
    open(kOpenFile, {{QStringLiteral("currentFolder"), QUrl()}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return entryNames() == QStringList({"inner.txt"}); }, 5000))
        << entryNames().join(u',').toStdString();
}

} // namespace

/*
 * Shows the export sheet in a window with a chat open and checks what can be seen: the tiles in
 * their order and a run without QML warnings. The language and the chat are set before the view is
 * built, and the opening has to finish before item heights mean anything. A picture of the window
 * is saved in the build folder.
 */
#include "ExportTestEnv.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ChatProvider.h"
#include "screens/export/ExportSheetModel.h"
#include "support/ShownQmlView.h"

#include <QDir>
#include <QQuickWindow>

using ExportSheetView = ExportTest;

TEST_F(ExportSheetView, SheetShowsItsSixTilesWithoutWarnings)
{
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    ChatProvider provider;
    DatabaseService db;
    provider.setDatabaseService(&db);
    provider.openChat().setConversation(fixtureConversation());
    provider.openChat().setMessages(fixtureMessages());

    ShownQmlView shown(QStringLiteral("ExportSheet"),
                       {{QStringLiteral("chatProvider"), QVariant::fromValue(&provider)}}, QSize(720, 640));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    ASSERT_TRUE(QMetaObject::invokeMethod(shown.root, "openFor", Q_ARG(QVariant, QVariant::fromValue(shown.root))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.root->property("opened").toBool(); }));
    QTest::qWait(400); // the opening transition

    // The sheet lives in the window's overlay: walk the item tree, not the object tree.
    QStringList tiles;
    QList<QQuickItem *> pending{shown.view.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        const QString name = item->objectName();
        // Hidden or collapsed tiles don't count. The prefix has 11 characters, so "exportTile_pdf"
        // leaves "pdf".
        if (name.startsWith(u"exportTile_") && item->isVisible() && item->height() > 0) tiles.append(name.mid(11));
        // Children go in front of what is still waiting, which makes the walk depth first and
        // collects the tiles in the order the items stand in the tree.
        pending = item->childItems() + pending;
    }
    EXPECT_EQ(tiles, (QStringList{u"pdf"_qs, u"txt"_qs, u"markdown"_qs, u"json"_qs, u"obsidian"_qs, u"clipboard"_qs}));
    const QString shots = TestPaths::binaryDir() + u"/screenshots";
    QDir().mkpath(shots);
    EXPECT_TRUE(shown.view.grabWindow().save(shots + u"/export-sheet.png"));
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

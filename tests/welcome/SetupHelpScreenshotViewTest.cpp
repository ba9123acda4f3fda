// The LAN help dialog in a shown window: under its steps the picture of LM
// Studio's server settings, at most 168 high and named for assistive
// technology; a click shows it over the window on near-black, where the
// wheel zooms it between 1 and 3 times, a drag moves it, and the close
// button or Escape puts it away. The host help has no picture.
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"
#include "support/WindowInput.h"

#include "l10n/AppLocalizations.h"
#include "models/LanServerError.h"
#include "screens/welcome/SetupHelp.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

struct HelpDialogView {
    ShownQmlView shown{QByteArray("import QtQuick\nimport Parvel.App\n"
                                  "Item { property alias dialog: d\n SetupHelpDialog { id: d } }\n"),
                       QSize(900, 800)};
    QObject *dialog = nullptr;

    void open(const SetupHelpContent &help)
    {
        dialog = shown.root->property("dialog").value<QObject *>();
        ASSERT_NE(dialog, nullptr);
        QMetaObject::invokeMethod(dialog, "showHelp", Q_ARG(QVariant, help.toVariantMap()), Q_ARG(QVariant, false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
    }
    QQuickItem *find(const char *name) const { return QuickItems::findShown(shown.view.contentItem(), name); }
    QObject *viewer() const
    {
        const QList<QObject *> made = QuickItems::madeFrom(shown.root, u"LmStudioScreenshotViewer"_s);
        return made.isEmpty() ? nullptr : made.first();
    }
};

TEST(SetupHelpScreenshot, TheLanHelpShowsThePictureWhichOpensFullSizeToZoomAndMove)
{
    HelpDialogView view;
    ASSERT_TRUE(view.shown.error.isEmpty()) << view.shown.error.toStdString();
    view.open(SetupHelp::lanHelp(LanServerErrorKind::hostDown));
    if (::testing::Test::HasFatalFailure()) return;

    QQuickItem *tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = view.find("lmStudioServeOnLanScreenshot")) != nullptr; }, 5000))
        << "the LAN help shows no picture";
    EXPECT_GT(tile->height(), 100);
    EXPECT_LE(tile->height(), 168.5);
    const QString label = AppLocalizations::instance().text(u"lmStudioServerSettingsImageLabel"_s);
    QAccessibleInterface *named = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->text(QAccessible::Name), label);
    EXPECT_EQ(named->role(), QAccessible::Button);

    // The dialog grows into place: the click lands where the tile comes to rest.
    QRectF at;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRectF now = WindowInput::sceneRect(tile);
            const bool still = now == at;
            at = now;
            QTest::qWait(100);
            return still;
        },
        5000));
    WindowInput::click(view.shown.view, tile);
    QObject *viewer = view.viewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->property("opened").toBool(); }, 5000))
        << "the click opened nothing";
    QQuickItem *pan = view.find("lmStudioScreenshotPan");
    ASSERT_NE(pan, nullptr);
    EXPECT_DOUBLE_EQ(viewer->property("zoom").toDouble(), 1.0);

    // Wheel turns zoom in, never past 3 times; then a drag moves the picture.
    const QPoint middle = WindowInput::centreOf(pan);
    WindowInput::wheel(view.shown.view, middle, 12);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->property("zoom").toDouble() == 3.0; }, 5000))
        << viewer->property("zoom").toDouble();
    const qreal before = pan->property("contentX").toReal();
    WindowInput::drag(view.shown.view, middle, middle + QPoint(200, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pan->property("contentX").toReal() < before - 50; }, 5000))
        << "the drag did not move the picture";
    // Turned the other way it comes back to its fitted size, no smaller.
    WindowInput::wheel(view.shown.view, middle, -12);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->property("zoom").toDouble() == 1.0; }, 5000));

    QQuickItem *close = view.find("lmStudioScreenshotClose");
    ASSERT_NE(close, nullptr);
    WindowInput::click(view.shown.view, close);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->property("visible").toBool(); }, 5000));
    EXPECT_TRUE(view.dialog->property("opened").toBool()) << "closing the picture closed the help";

    // Escape puts it away too.
    WindowInput::click(view.shown.view, tile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->property("opened").toBool(); }, 5000));
    WindowInput::key(view.shown.view, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->property("visible").toBool(); }, 5000));
    EXPECT_TRUE(view.shown.warnings.isEmpty()) << view.shown.warnings.join(u'\n').toStdString();
}

TEST(SetupHelpScreenshot, TheHostHelpHasNoPicture)
{
    HelpDialogView view;
    ASSERT_TRUE(view.shown.error.isEmpty()) << view.shown.error.toStdString();
    view.open(SetupHelp::hostHelp(ConnectHostErrorKind::shareWithPhone));
    if (::testing::Test::HasFatalFailure()) return;
    QTest::qWait(200); // checks that no picture shows
    EXPECT_EQ(view.find("lmStudioServeOnLanScreenshot"), nullptr);
}

} // namespace

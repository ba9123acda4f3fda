// The chat's picture gallery in the composed app: the "Delete N" bar of the
// select mode is readable (the error colour with its own text colour) and
// leaves the last row of pictures in view; its confirmation opens without a
// QML warning; and a toast shows over the gallery, which covers the window.
#include "ComposedApp.h"

#include "models/AppThemeData.h"
#include "support/ColourContrast.h"
#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"
#include "widgets/GlassToast.h"

using namespace ComposedAppSupport;

namespace
{

QString picturesText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// The colour an item draws with: its own `color`, else its `background`'s.
QColor drawnColour(QQuickItem *item)
{
    if (!item) return {};
    return item->property("color").value<QColor>();
}

class Pictures : public ComposedApp
{
protected:
    // A chat whose replies carry `count` generated pictures, opened, with its gallery open.
    QQuickItem *openGallery(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QImage image(96, 72, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 47) % 360, 160, 200));
            const QString path = home.filePath(QStringLiteral("picture-%1.png").arg(i));
            EXPECT_TRUE(image.save(path));
            paths.append(path);
        }
        ChatMessage reply = message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Here."), 2);
        reply.generatedImagePaths = paths;
        store(QStringLiteral("pictures"), QStringLiteral("Pictures"),
              {message(QStringLiteral("q1"), QStringLiteral("user"), QStringLiteral("Draw"), 1), reply});
        openStored(QStringLiteral("pictures"));
        if (HasFatalFailure()) return nullptr;
        QQuickItem *options = shown("chatOptionsButton");
        EXPECT_NE(options, nullptr);
        if (!options) return nullptr;
        WindowInput::click(*view, options);
        QQuickItem *entry = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return (entry = QuickItems::findShownWith(view->contentItem(), "text",
                                                          picturesText("generatedImagesGallery"))) != nullptr;
            },
            5000))
            << "the chat's menu offers no gallery";
        if (!entry) return nullptr;
        QTest::qWait(300); // the menu's opening fade
        WindowInput::click(*view, entry);
        QQuickItem *grid = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (grid = shown("libraryGrid")) && grid->property("count").toInt() == count; }, 10000))
            << "the gallery does not list the chat's pictures";
        return grid;
    }
};

TEST_F(Pictures, TheDeleteBarIsReadableAndLeavesTheLastRowInView)
{
    startApp({1100, 760});
    connectJan(true);
    QQuickItem *grid = openGallery(9);
    if (HasFatalFailure() || !grid) return;
    QTest::qWait(400);
    // Wheeled to the end, as a person scrolls, then Select and the last picture.
    const QPoint middle = WindowInput::centreOf(grid);
    for (int turns = 0; turns < 30 && !grid->property("atYEnd").toBool(); ++turns)
        WindowInput::wheel(*view, middle, -1, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->property("atYEnd").toBool(); }, 5000));
    QTest::qWait(500); // the glide ends
    WindowInput::click(*view, shown("librarySelect"));
    QQuickItem *last = nullptr;
    QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last), Q_ARG(int, 8));
    ASSERT_NE(last, nullptr);
    QTest::mouseClick(view.get(), Qt::LeftButton, {},
                      last->mapToScene(QPointF(last->width() / 2, last->height() / 3)).toPoint());
    QQuickItem *bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (bar = shown("libraryDeleteSelected")) &&
                   bar->property("text").toString().contains(QLatin1Char('1'));
        },
        5000))
        << "the bar does not offer to delete the picked picture";
    QTest::qWait(500); // the list settles

    // The error colour, with its own text colour on it.
    const QColor error = ThemeProvider::instance().theme()->error();
    const QColor fill = drawnColour(bar->property("background").value<QQuickItem *>());
    const QColor ink = drawnColour(bar->property("contentItem").value<QQuickItem *>());
    EXPECT_EQ(fill.rgb(), error.rgb()) << "the bar is " << fill.name().toStdString() << ", not the error colour";
    EXPECT_GE(contrastRatio(ink, fill), 4.5) << ink.name().toStdString() << " on " << fill.name().toStdString();
    // The picture just picked is not hidden by the bar that came with it.
    screenshot(QStringLiteral("gallery-delete-bar"));
    const QRectF picked = WindowInput::sceneRect(last);
    EXPECT_LE(picked.bottom(), WindowInput::sceneRect(bar).top())
        << "the bar covers the last row (the picture ends at " << picked.bottom() << ", the bar starts at "
        << WindowInput::sceneRect(bar).top() << ")";
    EXPECT_LE(picked.bottom(), WindowInput::sceneRect(grid).bottom() + 1) << "the last row is cut off";

    // The confirmation opens without a warning.
    QmlWarningCapture warnings;
    WindowInput::click(*view, bar);
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = shown("confirmDelete")) != nullptr; }, 5000));
    QTest::qWait(400);
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("confirmDelete") == nullptr; }, 5000));
    EXPECT_EQ(grid->property("count").toInt(), 9) << "Escape deleted pictures";
}

// The gallery covers the window: a toast shown while it is open is drawn on
// top of it, not under it.
TEST_F(Pictures, AToastShowsOverTheGallery)
{
    startApp({1100, 760});
    connectJan(true);
    QQuickItem *grid = openGallery(2);
    if (HasFatalFailure() || !grid) return;
    QTest::qWait(600);
    const QImage before = view->grabWindow();
    GlassToast::instance().show(QStringLiteral("info"), QStringLiteral("Saved"));
    QQuickItem *toast = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (toast = shown("glassToast")) != nullptr; }, 2000));
    QTest::qWait(500); // its entrance
    const QImage after = view->grabWindow();
    const qreal ratio = after.width() / qreal(view->width());
    const QRect area =
        QRectF(WindowInput::sceneRect(toast).topLeft() * ratio, WindowInput::sceneRect(toast).size() * ratio)
            .toAlignedRect()
            .intersected(after.rect());
    ASSERT_FALSE(area.isEmpty());
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    const int sampled = ((area.height() + 1) / 2) * ((area.width() + 1) / 2);
    screenshot(QStringLiteral("gallery-toast"));
    EXPECT_GT(changed, sampled / 3) << "the toast does not show over the gallery (" << changed << " of " << sampled
                                    << " points changed)";
    GlassToast::instance().dismiss();
}

} // namespace

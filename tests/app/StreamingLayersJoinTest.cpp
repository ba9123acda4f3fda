// What the wide window draws under a reply while it streams, in a window that
// clears to the shell's colour as the host's does: a single page fill lies
// under the chat (no backdrop, shell fill or second page fill hidden beneath
// it, each of which a software renderer shades anew every frame), and the
// window still shows the shell's colours, in the default look and with glass.
#include "ComposedApp.h"

#include "providers/AppPalette.h"

#include <QJSValue>

using namespace ComposedAppSupport;

namespace
{

double effectiveOpacity(const QQuickItem *item)
{
    double opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// Whether the item puts pixels of its own on screen.
bool paints(const QQuickItem *item)
{
    if (!item->flags().testFlag(QQuickItem::ItemHasContents)) return false;
    if (item->inherits("QQuickText")) return !item->property("text").toString().isEmpty();
    // A rectangle's border alone is no fill.
    if (item->inherits("QQuickRectangle")) {
        const QJSValue gradient = item->property("gradient").value<QJSValue>();
        return item->property("color").value<QColor>().alpha() > 0 || !(gradient.isUndefined() || gradient.isNull());
    }
    return true;
}

// The shown items that paint all of `area` (scene coordinates), bottom to top.
// A layered item is drawn by its layer's texture (an item of its own beside
// it), which holds its children too.
void collectFills(QQuickItem *item, const QRectF &area, QStringList &out)
{
    if (!item->isVisible() || effectiveOpacity(item) <= 0) return;
    if (const QObject *layer = item->property("layer").value<QObject *>(); layer && layer->property("enabled").toBool())
        return;
    if (paints(item) && item->mapRectToScene(item->boundingRect()).contains(area))
        out.append(QString::fromLatin1(item->metaObject()->className()) + u' ' + item->objectName() + u" in " +
                   (item->parentItem() ? item->parentItem()->objectName() : QString()));
    for (QQuickItem *child : item->childItems())
        collectFills(child, area, out);
}

int channelGap(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST_F(ComposedApp, UnderAStreamingReplyOnePageFillIsDrawnAndTheShellKeepsItsColours)
{
    startApp();
    // As the host's window: it clears to the shell's colour.
    view->setColor(AppPalette::shellDark());
    connectJan(true);
    pressNewChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    ASSERT_FALSE(ThemeProvider::instance().dark());

    for (const bool glass : {false, true}) {
        AppSettings s = settings()->settings();
        s.glassEffectsEnabled = glass;
        TestUtil::await(settings()->updateSettings(s));
        server.route("POST", QStringLiteral("/v1/chat/completions"), linesReply(40, 100));
        typeAndSend(glass ? QStringLiteral("with glass") : QStringLiteral("plain"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<ChatMessage> m = chat()->currentMessages();
                return chat()->isSendingMessage() && !m.isEmpty() && m.last().content.size() > 30;
            },
            15000));

        QQuickItem *screen = chatScreen();
        ASSERT_NE(screen, nullptr);
        const QRectF pane = screen->mapRectToScene(screen->boundingRect()).adjusted(1, 1, -1, -1);
        QStringList fills;
        collectFills(view->contentItem(), pane, fills);
        EXPECT_EQ(fills.size(), 1) << "glass " << glass << ", under the chat: " << fills.join(" | ").toStdString();

        // The window's pixels: the divider beside the rail is its tint over the
        // shell's colour, and the chat pane is the page colour.
        QQuickItem *page = shown("shellChats");
        ASSERT_NE(page, nullptr);
        const QImage shot = view->grabWindow();
        const int dividerX = int(page->mapToScene(QPointF(0, 0)).x()) - 1;
        const QColor shell = AppPalette::shellDark();
        const auto tinted = [](int channel) { return int(std::lround(channel * 0.92 + 255 * 0.08)); };
        const QColor divider(tinted(shell.red()), tinted(shell.green()), tinted(shell.blue()));
        EXPECT_LE(channelGap(shot.pixelColor(dividerX, shot.height() / 2), divider), 2)
            << "glass " << glass << ": " << shot.pixelColor(dividerX, shot.height() / 2).name().toStdString();
        const QPoint paneEdge(int(pane.left()) + 2, int(pane.center().y()));
        EXPECT_LE(channelGap(shot.pixelColor(paneEdge), ThemeProvider::instance().theme()->surface()), 1)
            << "glass " << glass << ": " << shot.pixelColor(paneEdge).name().toStdString();

        chat()->stopGeneration();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 10000));
    }
}

} // namespace

/*
 * Turns the window's item tree into a set of text lines and prints the difference from the set
 * before. A swapped frame starts the timer, the timer runs the report, and the report keeps its
 * new set for the next comparison.
 */
#include "ShownItemsReport.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace
{

bool onScreen(const QQuickItem *item, const QRectF &window)
{
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0) return false;
    // Opacity is not inherited as a value, so one faded-out ancestor hides the item although its
    // own opacity is 1.
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (at->opacity() <= 0.01) return false;
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(window);
}

void collect(const QQuickItem *item, const QRectF &window, QSet<QString> &lines)
{
    if (!item || !item->isVisible()) return;
    if (onScreen(item, window)) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QString where = QStringLiteral(" [%1 %2 %3 %4]")
                                  .arg(qRound(box.x()))
                                  .arg(qRound(box.y()))
                                  .arg(qRound(box.width()))
                                  .arg(qRound(box.height()));
        const QVariant text = item->property("text");
        if (text.typeId() == QMetaType::QString && !text.toString().trimmed().isEmpty() &&
            item->inherits("QQuickText")) {
            lines.insert(QStringLiteral("shown text: ") + text.toString().simplified() + where);
        }
        if (!item->objectName().isEmpty()) lines.insert(QStringLiteral("shown item: ") + item->objectName() + where);
    }
    // Children are visited even when this item has no size or lies outside the window, as they may
    // be drawn beyond its box.
    for (const QQuickItem *child : item->childItems())
        collect(child, window, lines);
}

} // namespace

ShownItemsReport::ShownItemsReport(QQuickWindow &window) : QObject(&window), m_window(window)
{
    // What is shown changes only with a frame: a quarter second after one
    // (and every quarter second while frames come), so a window at rest is
    // not woken, and its idle can be measured with the report on.
    m_timer.setInterval(250);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ShownItemsReport::report);
    // With a threaded render loop this signal comes from the render thread; `this` as context
    // brings the lambda to the timer's own thread.
    connect(&window, &QQuickWindow::frameSwapped, this, [this] {
        if (!m_timer.isActive()) m_timer.start();
    });
    m_timer.start();
}

void ShownItemsReport::report()
{
    QSet<QString> now;
    collect(m_window.contentItem(), QRectF(0, 0, m_window.width(), m_window.height()), now);
    // The box is part of the line, so an item that moves prints its new line and then a "gone: "
    // for the old one.
    for (const QString &line : std::as_const(now))
        if (!m_shown.contains(line)) std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    for (const QString &line : std::as_const(m_shown))
        if (!now.contains(line)) std::fprintf(stdout, "gone: %s\n", line.toUtf8().constData());
    // Into a pipe stdout is block buffered; without the flush a reader would wait.
    std::fflush(stdout);
    m_shown = std::move(now);
}

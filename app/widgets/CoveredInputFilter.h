#pragma once

#include <QObject>
#include <QSet>

class QPointerEvent;
class QQuickItem;
class QQuickWindow;

// Keeps a press on a popup or a pushed page from reaching the pointer handlers
// of what lies under it. Qt Quick hands a press that an item has taken to every
// pointer handler below it as well, so that handlers may watch it; a TapHandler
// there then fires on the release, under a modal dialog or a page drawn over
// another. One filter per window: after a press is delivered, the handlers
// outside the layer the press landed in (the topmost open modal popup, else the
// popup or the page carrying an InputBarrier that holds the item that took the
// press) lose their passive grab, and so see neither the release nor a long press.
// It filters the application's events, so it sees a press before the popups'
// own filter on the window, which delivers presses itself.
class CoveredInputFilter : public QObject
{
    Q_OBJECT
public:
    // Guards `window` from now on (the filter is installed the first time).
    static void ensureFor(QQuickWindow *window);

    // The item a press on `landed` (the item or handler that took it, or null)
    // belongs to: handlers outside it are under the layer. Null when no layer
    // claims the press.
    static QQuickItem *layerFor(QQuickWindow *window, QObject *landed);
    // Drops the passive grabs of `event`'s points held by handlers outside their layer.
    static void dropCoveredGrabs(QQuickWindow *window, QPointerEvent *event);
    // A tappable card does not act on a press that a button inside it took:
    // cancels the tap handlers whose item holds the item that took the press,
    // or another tap handler's item (the innermost one acts alone).
    static void dropOuterTaps(QPointerEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit CoveredInputFilter(QObject *parent);

    // The guarded windows, as plain objects: a window is forgotten while it is
    // being destroyed, before it is a window no more.
    QSet<QObject *> m_windows;
    bool m_delivering = false;
};

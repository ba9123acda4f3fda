#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

// The keyboard's side of every window: whether focus rings show (from the
// first Tab or arrow key until the next press of a mouse button), and the
// rules every popup and page share, kept here once rather than screen by
// screen:
// - keys pressed while a modal popup is open go into the topmost one (a popup
//   that never took the focus would let them reach the page under it);
// - Tab and Shift+Tab stay inside the popup, or the page covering the whole
//   window, that holds the focus;
// - Enter that nothing inside a popup takes (a text field passes it on) runs
//   the popup's main action: its `submit()` function, when it has one;
// - when a popup closes and the focus falls back to the window, it returns to
//   what held it before the popup opened;
// - an item reached by the keyboard is scrolled into view in the lists that
//   hold it.
class KeyboardFocus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
public:
    static KeyboardFocus &instance();
    static KeyboardFocus *create(class QQmlEngine *, class QJSEngine *);

    // Guards `window` from now on.
    static void ensureFor(QQuickWindow *window);

    // Whether the keyboard moves the focus now: focus rings show only then.
    bool shown() const { return m_shown; }

    // The ring's colour: the accent where it stands out from the background
    // (contrast 3:1 or more), else black or white, whichever stands out more.
    Q_INVOKABLE QColor ringColor(const QColor &accent, const QColor &background) const;
    // The thin halo around the ring: black or white, whichever stands out more
    // from the ring, so the ring shows over any picture or glass.
    Q_INVOKABLE QColor haloColor(const QColor &ring) const;

    // Moves the focus among the items of `container` that take it from the
    // keyboard (in Tab order): `step` items on (negative: back), clamped at the
    // ends; from nothing focused inside, to the first (step > 0) or last item.
    // Returns whether the focus moved. Menus and lists bind their arrow keys to it.
    Q_INVOKABLE bool moveWithin(QQuickItem *container, int step);
    // The first item of `container` that takes the focus from the keyboard, or null.
    Q_INVOKABLE QQuickItem *firstWithin(QQuickItem *container) const;
    // Scrolls every list holding `item` so that it is in view.
    Q_INVOKABLE void reveal(QQuickItem *item) const;
    // Puts the shown children of `parent` that have the number property `key`
    // in the order of its values: Tab follows the children's order, and a
    // list makes, reuses and moves its rows in any order.
    Q_INVOKABLE void orderForTab(QQuickItem *parent, const QString &key) const;

    // The items of `container` that take the focus from the keyboard, in Tab order.
    static QList<QQuickItem *> focusablesWithin(QQuickItem *container);
    // The popup (its item) or whole-window page holding `item` that keeps Tab
    // inside itself, or null.
    static QQuickItem *tabLayerOf(QQuickItem *item);
    // Contrast ratio of two colours (1 to 21), as the web's guidelines count it.
    static double contrast(const QColor &a, const QColor &b);

Q_SIGNALS:
    void shownChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyboardFocus();

    void setShown(bool shown);
    void watch(QQuickWindow *window);
    void focusChanged(QQuickWindow *window);
    bool keyPressed(QQuickWindow *window, QKeyEvent *event);

    struct Return {
        QPointer<QQuickItem> popup;
        QPointer<QQuickItem> to;
    };
    struct Watched {
        QPointer<QQuickWindow> window;
        QPointer<QQuickItem> last;
        QList<Return> returns;
    };
    Watched *watchedFor(QObject *window);

    QList<Watched> m_windows;
    bool m_shown = false;
    bool m_delivering = false;
};

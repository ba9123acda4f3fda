#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Put first inside a page that is drawn over another page (anchors.fill: parent):
// it takes every press, wheel turn and hover that no control of the page takes,
// and marks the page as a layer, so nothing under the page reacts to input that
// lands on it (CoveredInputFilter).
class InputBarrier : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit InputBarrier(QQuickItem *parent = nullptr);

    // Whether `item` is a page that blocks what lies under it: it holds an
    // enabled, visible InputBarrier.
    static bool isPage(const QQuickItem *item);

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
};

#pragma once

#include <QColor>
#include <QQuickItem>
#include <array>

// The splash's gradient as one node of vertex colours, drawn by the launcher
// in the window's second frame (the first is a clear in its middle colour)
// while the App loads. A diagonal gradient of two stops is linear across the
// quad, so four coloured corners draw it exactly.
class SplashBackdrop : public QQuickItem
{
    Q_OBJECT
public:
    SplashBackdrop(QColor topLeft, QColor bottomRight, QQuickItem *parent);

    // The colour of the four corners, top-left, top-right, bottom-left and
    // bottom-right, for an item of this size.
    static std::array<QColor, 4> cornerColours(QColor topLeft, QColor bottomRight, QSizeF size);
    // Halfway along the gradient: the window's colour before the gradient is drawn.
    static QColor middleColour(QColor topLeft, QColor bottomRight);

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    QColor m_topLeft;
    QColor m_bottomRight;
};

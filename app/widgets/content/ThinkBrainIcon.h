#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The brain glyph of reasoning panels and the composer's thinking control,
// drawn from its outline and folds in a 24 x 24 design square, centred in the
// largest square that fits. Filled when active, outlined otherwise.
class ThinkBrainIcon : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit ThinkBrainIcon(QQuickItem *parent = nullptr);

    qreal size() const { return m_size; }
    void setSize(qreal size);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool active() const { return m_active; }
    void setActive(bool active);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sizeChanged();
    void colorChanged();
    void activeChanged();

private:
    qreal m_size = 16;
    QColor m_color = Qt::white;
    bool m_active = false;
};

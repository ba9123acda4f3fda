#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Placed once in the App's root: installs the window's CoveredInputFilter, so
// popups block the pointer handlers under them on every screen, and its
// KeyboardFocus rules (keys into the top popup, Tab kept inside it, focus
// handed back when it closes).
class WindowInputGuard : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit WindowInputGuard(QQuickItem *parent = nullptr);

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
};

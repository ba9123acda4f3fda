#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class QQuickWindow;

// For the tests that start the program as a user does: what the window shows,
// on standard output. A quarter second after a frame, each text now on screen that was
// not before ("shown text: … [x y width height]") and each named item now
// shown ("shown item: name [x y width height]"), boxes in window coordinates,
// and "gone: " before a line that no longer holds; so a test can read the
// screen and click where a person would.
class ShownItemsReport : public QObject
{
    Q_OBJECT
public:
    explicit ShownItemsReport(QQuickWindow &window);

private:
    void report();
    QQuickWindow &m_window;
    QTimer m_timer;
    QSet<QString> m_shown;
};

#include "widgets/CaretBlink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

CaretBlink::CaretBlink(QObject *parent, int blinkForMs) : QObject(parent)
{
    m_platformFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
    m_timer.setSingleShot(true);
    m_timer.setInterval(blinkForMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { setBlinking(false); });
    m_timer.start();
    QCoreApplication::instance()->installEventFilter(this);
}

CaretBlink::~CaretBlink()
{
    if (QCoreApplication *app = QCoreApplication::instance()) app->removeEventFilter(this);
    setBlinking(true);
}

bool CaretBlink::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::Wheel:
    case QEvent::InputMethod:
        // The same event reaches the window and each item on its way: restart once per turn is enough,
        // and a running timer costs nothing to start again.
        setBlinking(true);
        m_timer.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlink::setBlinking(bool on)
{
    if (on == m_blinking) return;
    m_blinking = on;
    // A flash time of 0 leaves the caret showing, without its timer.
    QGuiApplication::styleHints()->setCursorFlashTime(on ? m_platformFlashTime : 0);
}

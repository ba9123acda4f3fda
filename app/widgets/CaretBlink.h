#pragma once

#include <QObject>
#include <QTimer>

// The text caret blinks while the user works and stops, left showing, once
// nothing has been typed or clicked for a while (ten seconds, as GNOME's
// cursor-blink-timeout has it). A blinking caret redraws the whole window
// twice a second, so an app left with a focused field would otherwise never
// be idle. Any key, click, wheel turn or input-method event starts it again.
class CaretBlink : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBlinkForMs = 10000;

    // Watches the application's input from now on; `blinkForMs` is for tests.
    explicit CaretBlink(QObject *parent = nullptr, int blinkForMs = kBlinkForMs);
    ~CaretBlink() override;

    bool blinking() const { return m_blinking; }
    // The flash time the platform gives (what the caret blinks with).
    int platformFlashTime() const { return m_platformFlashTime; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBlinking(bool on);

    QTimer m_timer;
    int m_platformFlashTime = 0;
    bool m_blinking = true;
};

#pragma once

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The one toast of the process: a new toast replaces the one on screen, and a
// toast leaves after two seconds. GlassToastView in the root draws it.
class GlassToast : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool visible READ visible NOTIFY toastChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY toastChanged)
    Q_PROPERTY(QString message READ message NOTIFY toastChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY toastChanged)
    Q_PROPERTY(int serial READ serial NOTIFY toastChanged)
    Q_PROPERTY(bool hasOverlay READ hasOverlay WRITE setHasOverlay NOTIFY hasOverlayChanged)
public:
    static constexpr int kDurationMs = 2000;

    static GlassToast &instance();
    static GlassToast *create(class QQmlEngine *, class QJSEngine *);

    // An invalid accent means the theme's primary colour.
    Q_INVOKABLE void show(const QString &icon, const QString &message, const QColor &accent = QColor());
    // The same, staying longer: a summary of several lines needs time to read.
    Q_INVOKABLE void showFor(const QString &icon, const QString &message, int durationMs);
    Q_INVOKABLE void dismiss();

    bool visible() const { return m_visible; }
    QString icon() const { return m_icon; }
    QString message() const { return m_message; }
    QColor accent() const { return m_accent; }
    int serial() const { return m_serial; }
    // Whether a root overlay exists to show toasts in (set by the root view).
    bool hasOverlay() const { return m_hasOverlay; }
    void setHasOverlay(bool has);
    // Top offset: 60 px on windows at least 700 wide, else the top inset + 8.
    Q_INVOKABLE static double topOffset(double windowWidth, double topInset);

Q_SIGNALS:
    void toastChanged();
    void hasOverlayChanged();

private:
    GlassToast();
    QTimer m_timer;
    bool m_visible = false;
    bool m_hasOverlay = false;
    QString m_icon;
    QString m_message;
    QColor m_accent;
    int m_serial = 0;
};

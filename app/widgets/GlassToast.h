#pragma once

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The one toast of the process: a new toast replaces the one on screen, and a
// confirmation leaves after two seconds. An error (told by its icon) stays at
// least six seconds, longer for a long text, and has a close button: it
// carries what the user needs to read. GlassToastView in the root draws it,
// in the desktop shell's title strip where there is one, so it covers no
// page title or header control.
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
    Q_PROPERTY(bool isError READ isError NOTIFY toastChanged)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY toastChanged)
    // The height of the title strip across the window's top (0 without one).
    Q_PROPERTY(double titleBarHeight READ titleBarHeight WRITE setTitleBarHeight NOTIFY titleBarHeightChanged)
    Q_PROPERTY(bool hasOverlay READ hasOverlay WRITE setHasOverlay NOTIFY hasOverlayChanged)
public:
    static constexpr int kDurationMs = 2000;
    static constexpr int kErrorMinMs = 6000;
    static constexpr int kErrorMaxMs = 15000;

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
    // Where a toast of this height goes: centred in the title strip when there
    // is one (or 4 px below its top when taller), else at topOffset.
    Q_INVOKABLE double placementY(double windowWidth, double topInset, double toastHeight) const;

    // The icons that mark a toast as an error.
    static bool isErrorIcon(const QString &icon);
    // How long a toast stays: `requested` for a confirmation; for an error at
    // least six seconds, more for a long text (about 60 ms a character), at
    // most fifteen, and never less than asked for.
    static int durationFor(const QString &icon, const QString &message, int requested);

    bool isError() const { return m_isError; }
    int durationMs() const { return m_durationMs; }
    double titleBarHeight() const { return m_titleBarHeight; }
    void setTitleBarHeight(double height);

Q_SIGNALS:
    void toastChanged();
    void hasOverlayChanged();
    void titleBarHeightChanged();

private:
    GlassToast();
    QTimer m_timer;
    bool m_visible = false;
    bool m_hasOverlay = false;
    bool m_isError = false;
    int m_durationMs = kDurationMs;
    double m_titleBarHeight = 0;
    QString m_icon;
    QString m_message;
    QColor m_accent;
    int m_serial = 0;
};

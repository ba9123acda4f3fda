#include "ShellView.h"

#include "WindowSizing.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace
{
const QString kDefaultSizeKey = QStringLiteral("ParvelDefaultWindowSize_v1280");
// Linux window managers do not restore frames for us: the host keeps the last one.
const QString kFrameKey = QStringLiteral("ParvelMainWindowFrame");
// How long the size rests before it is written.
constexpr int kFrameWriteDelayMs = 500;
} // namespace

ShellView::ShellView()
{
    setTitle(QStringLiteral("Parvel"));
    // One clip around everything: every batch then draws with a scissor, and
    // the renderer keeps one pipeline per material instead of a clipped and an
    // unclipped one (each about a megabyte under a software GL).
    contentItem()->setClip(true);
    m_frameWrite.setSingleShot(true);
    m_frameWrite.setInterval(kFrameWriteDelayMs);
    connect(&m_frameWrite, &QTimer::timeout, this, &ShellView::rememberFrame);
    // Quitting from the menu or a signal closes no window: a size still waiting goes now.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ShellView::rememberFrameIfPending);
}

QColor ShellView::shellBackground()
{
    static const QColor color = QColor::fromRgbF(14 / 255.0, 17 / 255.0, 23 / 255.0, 1.0);
    return color;
}

void ShellView::prepareFrame()
{
    QSettings settings;
    const QRect restored = settings.value(kFrameKey).toRect();
    if (restored.isValid()) {
        setGeometry(restored);
    }
    setMinimumSize(WindowSizing::minimumSize);
    if (WindowSizing::needsDefaultSize(settings.value(kDefaultSizeKey, false).toBool(), restored)) {
        applyDefaultWindowSize();
        // Written once the first frame is on screen: writing settings syncs a
        // lock file and the file to disk, which on a busy disk held the first
        // frame back. (Emitted on the render thread; run on this one, after
        // whatever else waits for that frame.)
        connect(
            this, &QQuickWindow::frameSwapped, this,
            [this] {
                QMetaObject::invokeMethod(
                    this, [] { QSettings().setValue(kDefaultSizeKey, true); }, Qt::QueuedConnection);
            },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    connect(this, &QWindow::widthChanged, &m_frameWrite, qOverload<>(&QTimer::start));
    connect(this, &QWindow::heightChanged, &m_frameWrite, qOverload<>(&QTimer::start));
    // No title text; the App draws its own title area on the shell colour.
    setTitle(QString());
    setColor(shellBackground());
}

void ShellView::applyDefaultWindowSize()
{
    std::optional<QRectF> visible;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        visible = QRectF(screen->availableGeometry());
    }
    const QRectF frame = WindowSizing::defaultFrame(visible);
    if (visible) {
        setGeometry(frame.toRect());
    } else {
        resize(frame.size().toSize());
    }
}

void ShellView::rememberFrameIfPending()
{
    if (m_frameWrite.isActive()) rememberFrame();
}

void ShellView::rememberFrame()
{
    m_frameWrite.stop();
    if (width() >= WindowSizing::minimumSize.width() && height() >= WindowSizing::minimumSize.height()) {
        QSettings().setValue(kFrameKey, geometry());
    }
}

void ShellView::closeEvent(QCloseEvent *event)
{
    rememberFrame();
    if (m_keepRunningOnClose && m_keepRunningOnClose()) {
        // With a tray icon the process lives on; the window comes back from the tray.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        event->ignore();
        hide();
        return;
    }
    QQuickWindow::closeEvent(event);
}

void ShellView::quitAfterLastFrame(int exitCode)
{
    if (m_quitting) return;
    m_quitting = true;
    const auto quit = [exitCode] { QCoreApplication::exit(exitCode); };
    if (!isExposed()) {
        QTimer::singleShot(0, qApp, quit);
        return;
    }
    for (QQuickItem *child : contentItem()->childItems())
        child->setVisible(false);
    connect(this, &QQuickWindow::frameSwapped, qApp, quit, Qt::SingleShotConnection);
    // A frame that never comes (the window was hidden meanwhile) keeps nobody waiting.
    QTimer::singleShot(500, qApp, quit);
    update();
}

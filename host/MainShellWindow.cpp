#include "MainShellWindow.h"

#include "AppDelegate.h"
#include "WindowSizing.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>

namespace
{
const QString kDefaultSizeKey = QStringLiteral("ParvelDefaultWindowSize_v1280");
// Linux window managers do not restore frames for us: the host keeps the last one.
const QString kFrameKey = QStringLiteral("ParvelMainWindowFrame");
} // namespace

MainShellWindow::MainShellWindow(AppDelegate *delegate) : m_delegate(delegate)
{
    setResizeMode(QQuickView::SizeRootObjectToView);
    setTitle(QStringLiteral("Parvel"));
}

QColor MainShellWindow::shellBackground()
{
    static const QColor color = QColor::fromRgbF(14 / 255.0, 17 / 255.0, 23 / 255.0, 1.0);
    return color;
}

QObject *MainShellWindow::engineRoot() const
{
    return rootObject();
}

void MainShellWindow::awakeFromNib()
{
    // 1. The engine with the App in it, on the shell's background.
    setColor(shellBackground());
    // The view keeps using the component, so it lives as long as the window.
    auto *component = new QQmlComponent(engine(), this);
    component->setData("import Parvel.App\nMain {}\n", QUrl(QStringLiteral("qrc:/parvel/host/Shell.qml")));
    QObject *root = component->isError() ? nullptr : component->create();
    if (!root) {
        for (const auto &error : component->errors()) {
            qCritical("parvel: %s", qPrintable(error.toString()));
        }
    } else {
        setContent(component->url(), component, root);
    }

    // 2–4. Restore the remembered frame; the default size on first launch or
    // when the remembered frame is below the minimum.
    QSettings settings;
    const QRect restored = settings.value(kFrameKey).toRect();
    if (restored.isValid()) {
        setGeometry(restored);
    }
    setMinimumSize(WindowSizing::minimumSize);
    if (WindowSizing::needsDefaultSize(settings.value(kDefaultSizeKey, false).toBool(), restored)) {
        applyDefaultWindowSize();
        settings.setValue(kDefaultSizeKey, true);
    }

    // 5–7. Qt's plug-ins register themselves; the delegate's tray and
    // permission channels come with the window.
    if (m_delegate) {
        m_delegate->registerPrivacyChannel(this);
        m_delegate->registerTrayChannel(this);
    }

    connect(this, &QWindow::widthChanged, this, &MainShellWindow::rememberFrame);
    connect(this, &QWindow::heightChanged, this, &MainShellWindow::rememberFrame);

    applySeamlessTitleBar();
}

void MainShellWindow::applyDefaultWindowSize()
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

void MainShellWindow::applySeamlessTitleBar()
{
    // No title text; the App draws its own title area on the shell colour.
    setTitle(QString());
    setColor(shellBackground());
}

void MainShellWindow::rememberFrame()
{
    if (width() >= WindowSizing::minimumSize.width() && height() >= WindowSizing::minimumSize.height()) {
        QSettings().setValue(kFrameKey, geometry());
    }
}

void MainShellWindow::closeEvent(QCloseEvent *event)
{
    rememberFrame();
    if (m_delegate && !m_delegate->applicationShouldTerminateAfterLastWindowClosed()) {
        // With a tray icon the process lives on; the window comes back from the tray.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        event->ignore();
        hide();
        return;
    }
    QQuickView::closeEvent(event);
}

#include "MainShellWindow.h"

#include "AppDelegate.h"
#include "ShellView.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

MainShellWindow::MainShellWindow(ShellView &view, QQmlEngine &engine, AppDelegate *delegate)
    : m_view(view), m_engine(engine), m_delegate(delegate)
{
    m_view.setKeepRunningOnClose(
        [this] { return m_delegate && !m_delegate->applicationShouldTerminateAfterLastWindowClosed(); });
    // Objects the engine makes bit by bit are finished between the window's frames.
    m_engine.setIncubationController(m_view.incubationController());
    m_view.installEventFilter(this);
}

MainShellWindow::~MainShellWindow()
{
    // The root goes before the engine that made it.
    delete m_root;
}

QObject *MainShellWindow::engineRoot() const
{
    return m_root;
}

void MainShellWindow::awakeFromNib()
{
    // The engine with the App in it, on the shell's background.
    QQmlComponent component(&m_engine);
    component.setData("import Parvel.App\nMain {}\n", QUrl(QStringLiteral("qrc:/parvel/host/Shell.qml")));
    QObject *root = component.isError() ? nullptr : component.beginCreate(m_engine.rootContext());
    m_root = qobject_cast<QQuickItem *>(root);
    if (!m_root) {
        delete root;
        for (const auto &error : component.errors()) {
            qCritical("parvel: %s", qPrintable(error.toString()));
        }
    } else {
        m_root->setParentItem(m_view.contentItem());
        fitRoot();
        component.completeCreate();
        connect(&m_view, &QWindow::widthChanged, this, &MainShellWindow::fitRoot);
        connect(&m_view, &QWindow::heightChanged, this, &MainShellWindow::fitRoot);
    }
    // Qt's plug-ins register themselves; the delegate's tray and permission
    // channels come with the window.
    if (m_delegate) {
        m_delegate->registerPrivacyChannel(this);
        m_delegate->registerTrayChannel(this);
    }
}

bool MainShellWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_view && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Quit)) {
            // Before any item: a focused text field would take the key otherwise.
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && m_delegate) m_delegate->trayQuit();
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainShellWindow::fitRoot()
{
    if (m_root) m_root->setSize(m_view.size());
}

void MainShellWindow::show()
{
    m_view.show();
}

void MainShellWindow::raise()
{
    m_view.raise();
}

void MainShellWindow::requestActivate()
{
    m_view.requestActivate();
}

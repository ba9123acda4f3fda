/*
 * Offers a tray icon and its menu on the session bus and answers the panel's calls from the state
 * of one owner. The constructor exports both objects, takes a bus name and gives that name to the
 * watcher; the watcher's replies and signals then drive two flags that decide whether the icon
 * counts as shown. Setters store the new value first and then emit a signal, on which the panel
 * reads the value back. Clicks on the icon and on menu items meet in one method that checks the id
 * and calls the action.
 */
#include "StatusNotifierTrayItem.h"

#include "TrayLogo.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPalette>
#include <QtEndian>

namespace
{

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
// Panels draw tray icons at about this size; they scale what they get.
constexpr int kPanelIconSize = 22;

// The protocol wants 32-bit ARGB in network byte order, so each pixel goes out as A, R, G, B on
// any machine: 0xFF102030 becomes FF 10 20 30.
StatusNotifierPixmap pixmapOf(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    StatusNotifierPixmap pixmap{argb.width(), argb.height(), {}};
    pixmap.pixels.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto *out = reinterpret_cast<uchar *>(pixmap.pixels.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian(line[x], out);
    }
    return pixmap;
}

// dbusmenu takes "_" before a letter as its mnemonic; the texts have none.
QString menuLabel(const QString &title)
{
    QString label = title;
    return label.replace(QLatin1Char('_'), QStringLiteral("__"));
}

// "Ctrl+Q" as dbusmenu's key names: [["Control", "q"]].
DBusMenuShortcut menuShortcut(const QString &portable)
{
    // One list of names for each chord, modifiers first: "Ctrl+Shift+-" gives [["Control",
    // "Shift", "minus"]]. Text that holds no key gives an empty list.
    DBusMenuShortcut chords;
    const QKeySequence sequence(portable, QKeySequence::PortableText);
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        QStringList keys;
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        if (modifiers & Qt::ControlModifier) keys << QStringLiteral("Control");
        if (modifiers & Qt::AltModifier) keys << QStringLiteral("Alt");
        if (modifiers & Qt::ShiftModifier) keys << QStringLiteral("Shift");
        if (modifiers & Qt::MetaModifier) keys << QStringLiteral("Super");
        const QString key = QKeySequence(combination.key()).toString(QKeySequence::PortableText);
        if (key.isEmpty()) continue;
        if (key == QLatin1String("+"))
            keys << QStringLiteral("plus");
        else if (key == QLatin1String("-"))
            keys << QStringLiteral("minus");
        else
            keys << (key.size() == 1 ? key.toLower() : key);
        chords << keys;
    }
    return chords;
}

// Counts from 1 within the process, so that a second item with the same pid gets a bus name of its
// own.
int nextItemNumber()
{
    static QAtomicInt counter;
    return counter.fetchAndAddRelaxed(1) + 1;
}

} // namespace

StatusNotifierPixmaps StatusNotifierItemObject::iconPixmap() const
{
    return m_owner.m_icon;
}

StatusNotifierToolTip StatusNotifierItemObject::toolTip() const
{
    return {QString(), {}, m_owner.m_toolTip, QString()};
}

QDBusObjectPath StatusNotifierItemObject::menu() const
{
    return QDBusObjectPath(kMenuPath);
}

// The click goes through the entry's menu id (place + 1), so it obeys the same checks as the menu:
// a disabled entry is not run. The position is not used.
void StatusNotifierItemObject::Activate(int, int)
{
    // A click on the icon itself brings the window, as "Show Parvel" does.
    for (int i = 0; i < m_owner.m_entries.size(); ++i) {
        if (m_owner.m_entries.at(i).action == TrayMenuEntry::Action::ShowWindow) m_owner.run(i + 1);
    }
}

// Does nothing, but has to exist: a panel that calls it would otherwise get an unknown-method
// error.
void StatusNotifierItemObject::SecondaryActivate(int, int) {}

// Panels show the menu they read over dbusmenu; nothing to draw here.
void StatusNotifierItemObject::ContextMenu(int, int) {}

void StatusNotifierItemObject::Scroll(int, const QString &) {}

bool DBusMenuObject::knows(int id) const
{
    return id >= 0 && id <= m_owner.m_entries.size();
}

// A depth of -1 asks for all levels, which here gives the same as 1, since the entries have no
// children of their own.
uint DBusMenuObject::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                               DBusMenuLayout &layout)
{
    if (!knows(parentId)) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(parentId));
        // The error is already the reply, so this value is not sent.
        return 0;
    }
    layout = {parentId, m_owner.propertiesOf(parentId, propertyNames), {}};
    // Only the root has children; a depth of 0 asks for the item alone.
    if (parentId == 0 && recursionDepth != 0) {
        for (int id = 1; id <= m_owner.m_entries.size(); ++id)
            layout.children << QVariant::fromValue(DBusMenuLayout{id, m_owner.propertiesOf(id, propertyNames), {}});
    }
    return m_owner.m_revision;
}

// An empty id list asks for the whole menu, root included; unknown ids are left out without an
// error.
DBusMenuItems DBusMenuObject::GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
{
    DBusMenuItems items;
    QList<int> wanted = ids;
    if (wanted.isEmpty()) {
        for (int id = 0; id <= m_owner.m_entries.size(); ++id)
            wanted << id;
    }
    for (const int id : std::as_const(wanted)) {
        if (knows(id)) items << DBusMenuItem{id, m_owner.propertiesOf(id, propertyNames)};
    }
    return items;
}

// An unknown id and a property the item lacks end in the same error, for example "label" on a
// separator.
QDBusVariant DBusMenuObject::GetProperty(int id, const QString &name)
{
    const QVariantMap properties = knows(id) ? m_owner.propertiesOf(id, {name}) : QVariantMap();
    if (!properties.contains(name)) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no property %1 on menu item %2").arg(name).arg(id));
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(properties.value(name));
}

// Other events, such as "hovered" or "opened", have no effect. The id comes unchecked from the
// bus; run() tests it.
void DBusMenuObject::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    if (eventId == QLatin1String("clicked")) m_owner.run(id);
}

// Handles the known events in order and returns the ids that were not found. Each id is tested
// just before its event, as an earlier action may have replaced the menu.
QList<int> DBusMenuObject::EventGroup(const DBusMenuEvents &events)
{
    QList<int> unknown;
    for (const DBusMenuEvent &event : events) {
        if (!knows(event.id))
            unknown << event.id;
        else
            Event(event.id, event.eventId, event.data, event.timestamp);
    }
    return unknown;
}

// False tells the panel that its layout is still current: setMenu() announces changes by itself.
bool DBusMenuObject::AboutToShow(int)
{
    return false;
}

QList<int> DBusMenuObject::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    idErrors.clear();
    for (const int id : ids) {
        if (!knows(id)) idErrors << id;
    }
    return {};
}

StatusNotifierTrayItem::StatusNotifierTrayItem(QDBusConnection bus)
    : m_bus(std::move(bus)), m_service(QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(nextItemNumber()))
{
    // QtDBus must know the custom types before objects that use them are exported.
    registerStatusNotifierTypes();
    if (!m_bus.isConnected()) return;
    const auto exported =
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties;
    // The objects come before the name, so whoever sees the name finds them in place. The first
    // failure ends the chain; then nothing is watched and isShown() stays false.
    if (!m_bus.registerObject(kItemPath, &m_item, exported) || !m_bus.registerObject(kMenuPath, &m_menu, exported) ||
        !m_bus.registerService(m_service)) {
        qWarning("tray: cannot offer the status item on the session bus: %s", qPrintable(m_bus.lastError().message()));
        return;
    }
    m_watcher = new QDBusServiceWatcher(
        kWatcherService, m_bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    // A panel started after the app (a start at login) gets the item then.
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setState(false, false); });
    m_bus.connect(kWatcherService, kWatcherPath, kWatcherInterface, QStringLiteral("StatusNotifierHostRegistered"),
                  this, SLOT(hostRegistered()));
    m_bus.connect(kWatcherService, kWatcherPath, kWatcherInterface, QStringLiteral("StatusNotifierHostUnregistered"),
                  this, SLOT(hostUnregistered()));
    // serviceRegistered reports only later arrivals; a watcher that already runs is reached by
    // this call.
    registerWithWatcher();
}

// The name goes first, so the item is no longer announced when its objects vanish; all are taken
// off the bus while the members they read still exist.
StatusNotifierTrayItem::~StatusNotifierTrayItem()
{
    if (!m_bus.isConnected()) return;
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(kMenuPath);
    m_bus.unregisterObject(kItemPath);
}

// Asynchronous, so a slow or missing watcher does not hold up the start. The call watcher is a
// child of this object, so no reply is handled after its destruction.
void StatusNotifierTrayItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        // No watcher yet is no error: the service watcher brings one.
        if (done->isError()) return;
        // Shown at once if a host is already known; the watcher confirms.
        setState(true, m_hostRegistered);
        // A host that came before the signals were connected is found only by asking.
        readHostRegistered();
    });
}

void StatusNotifierTrayItem::readHostRegistered()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        // m_registered is read when the reply arrives, not when the question is sent: if the
        // watcher left meanwhile, the item stays unregistered. An error counts as no host.
        setState(m_registered, !reply.isError() && reply.value().variant().toBool());
    });
}

void StatusNotifierTrayItem::hostRegistered()
{
    setState(m_registered, true);
}

void StatusNotifierTrayItem::hostUnregistered()
{
    // Another host may remain; the watcher knows.
    if (m_registered) readHostRegistered();
}

// Every change of the two flags passes here, and the callback runs only when the combined result
// changes: (false, false) to (true, false) is silent, (true, false) to (true, true) is reported.
void StatusNotifierTrayItem::setState(bool registered, bool hostRegistered)
{
    const bool wasShown = isShown();
    m_registered = registered;
    m_hostRegistered = hostRegistered;
    if (wasShown != isShown() && m_shownChanged) m_shownChanged();
}

void StatusNotifierTrayItem::setToolTip(const QString &text)
{
    if (text == m_toolTip) return;
    m_toolTip = text;
    Q_EMIT m_item.NewToolTip();
}

// The colours come from the palette at the time of the call, so a later change of theme needs
// another call. An icon wider than 22 pixels is offered in two sizes, full and scaled down, for
// the panel to pick from.
void StatusNotifierTrayItem::setLogo(const QImage &logo)
{
    const QPalette palette = QGuiApplication::palette();
    const QImage panel = TrayLogo::forPanel(logo, palette.color(QPalette::WindowText), palette.color(QPalette::Window));
    StatusNotifierPixmaps icon{pixmapOf(panel)};
    if (panel.width() > kPanelIconSize)
        icon << pixmapOf(panel.scaled(kPanelIconSize, kPanelIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // An unchanged icon raises no signal, which spares the panel a new read.
    if (icon == m_icon) return;
    m_icon = icon;
    Q_EMIT m_item.NewIcon();
}

void StatusNotifierTrayItem::setMenu(const QList<TrayMenuEntry> &entries, OnAction onAction)
{
    m_entries = entries;
    m_onAction = std::move(onAction);
    // The revision starts at 1, so the first menu is announced as 2; parent 0 means that the whole
    // tree is to be read again.
    Q_EMIT m_menu.LayoutUpdated(++m_revision, 0);
}

// An id from the bus may belong to an older menu, so its range is checked before the lookup: with
// 3 entries, 1 to 3 pass. Separators, disabled entries and Action::None do nothing.
void StatusNotifierTrayItem::run(int id)
{
    if (id < 1 || id > m_entries.size()) return;
    const TrayMenuEntry &entry = m_entries.at(id - 1);
    if (entry.isSeparator() || !entry.enabled || entry.action == TrayMenuEntry::Action::None || !m_onAction) return;
    m_onAction(entry.action);
}

// Builds the full set and then filters it; no names means all of them. A requested name the item
// lacks is left out, which GetProperty() turns into an error.
QVariantMap StatusNotifierTrayItem::propertiesOf(int id, const QStringList &names) const
{
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else {
        const TrayMenuEntry &entry = m_entries.at(id - 1);
        if (entry.isSeparator()) {
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            all.insert(QStringLiteral("label"), menuLabel(entry.title));
            all.insert(QStringLiteral("enabled"), entry.enabled);
            if (!entry.shortcut.isEmpty()) {
                const DBusMenuShortcut shortcut = menuShortcut(entry.shortcut);
                if (!shortcut.isEmpty()) all.insert(QStringLiteral("shortcut"), QVariant::fromValue(shortcut));
            }
        }
    }
    if (names.isEmpty()) return all;
    QVariantMap some;
    for (const QString &name : names) {
        if (all.contains(name)) some.insert(name, all.value(name));
    }
    return some;
}

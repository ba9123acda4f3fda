/*
 * Maps one tray item to two exported D-Bus objects. Each object is a thin face: its properties,
 * slots and signals are the names on the wire, and it reads its data from the owner through a
 * reference and friendship. The owner holds both by value, talks to the panel's watcher and is the
 * only one of the three with state that changes. Renaming a property, slot or signal of the two
 * objects changes the protocol the panel sees.
 */
#pragma once

#include "StatusNotifierTypes.h"
#include "TrayStatusItem.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>

#include <functional>

class QDBusServiceWatcher;
// Needed ahead of its definition: the two objects refer to the owner, and the owner contains them.
class StatusNotifierTrayItem;

// The item as the panel sees it: org.kde.StatusNotifierItem at /StatusNotifierItem.
class StatusNotifierItemObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category CONSTANT)
    Q_PROPERTY(QString Id READ id CONSTANT)
    Q_PROPERTY(QString Title READ title CONSTANT)
    Q_PROPERTY(QString Status READ status CONSTANT)
    Q_PROPERTY(int WindowId READ windowId CONSTANT)
    Q_PROPERTY(QString IconName READ emptyName CONSTANT)
    Q_PROPERTY(StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName CONSTANT)
    Q_PROPERTY(StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps CONSTANT)
    Q_PROPERTY(QString AttentionIconName READ emptyName CONSTANT)
    Q_PROPERTY(StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps CONSTANT)
    Q_PROPERTY(QString AttentionMovieName READ emptyName CONSTANT)
    Q_PROPERTY(StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu CONSTANT)
    Q_PROPERTY(QDBusObjectPath Menu READ menu CONSTANT)
    Q_PROPERTY(QString IconThemePath READ emptyName CONSTANT)

public:
    explicit StatusNotifierItemObject(StatusNotifierTrayItem &owner) : m_owner(owner) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("parvel"); }
    QString title() const { return QStringLiteral("Parvel"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyName() const { return {}; }
    StatusNotifierPixmaps iconPixmap() const;
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const;
    // False makes a plain click call Activate() rather than open the menu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;

public Q_SLOTS:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString &orientation);

Q_SIGNALS:
    // The export puts all of these on the bus. Title, status and the other icons are constant, so
    // only NewIcon and NewToolTip have a change to announce.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    // Stays valid because this object is a member of the owner.
    StatusNotifierTrayItem &m_owner;
};

// Its menu, which the panel draws itself: com.canonical.dbusmenu at /MenuBar.
class DBusMenuObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version CONSTANT)
    Q_PROPERTY(QString TextDirection READ textDirection CONSTANT)
    Q_PROPERTY(QString Status READ status CONSTANT)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath CONSTANT)

public:
    explicit DBusMenuObject(StatusNotifierTrayItem &owner) : m_owner(owner) {}

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // QtDBus sends the return value first and then the non-const reference parameters, so the
    // outputs on the wire are the revision and then the layout.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, DBusMenuLayout &layout);
    DBusMenuItems GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> EventGroup(const DBusMenuEvents &events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

Q_SIGNALS:
    void ItemsPropertiesUpdated(const DBusMenuItems &updatedProperties, const DBusMenuItemKeysList &removedProperties);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // True for the root (0) and for 1 up to the number of entries. propertiesOf() relies on this
    // test, as it looks up entry id - 1 without one of its own.
    bool knows(int id) const;
    StatusNotifierTrayItem &m_owner;
};

// The status item on panels that speak StatusNotifierItem (KDE, GNOME with
// its AppIndicator extension, XFCE, Cinnamon, MATE, and Wayland desktops):
// the item and its menu go over the session bus, so no widget library is
// needed. It registers with the panel's watcher, now or when one appears.
class StatusNotifierTrayItem : public QObject, public TrayStatusItem
{
    Q_OBJECT

public:
    // An item that cannot reach the bus or export its objects can still be used: the setters store
    // their values and isShown() stays false.
    explicit StatusNotifierTrayItem(QDBusConnection bus = QDBusConnection::sessionBus());
    ~StatusNotifierTrayItem() override;

    void setToolTip(const QString &text) override;
    void setLogo(const QImage &logo) override;
    void setMenu(const QList<TrayMenuEntry> &entries, OnAction onAction) override;
    // A registered item is visible only if a host draws it, so both flags are required.
    bool isShown() const override { return m_registered && m_hostRegistered; }
    // Replaces the earlier callback and does not call the new one for the present state; read
    // isShown() for that.
    void setShownChanged(std::function<void()> onChange) override { m_shownChanged = std::move(onChange); }

    // The bus name the item is found under ("org.kde.StatusNotifierItem-<pid>-<n>").
    QString serviceName() const { return m_service; }

private:
    friend class StatusNotifierItemObject;
    friend class DBusMenuObject;

    void registerWithWatcher();
    void readHostRegistered();
    void setState(bool registered, bool hostRegistered);
    // The action of a menu item (its id is its place + 1), if it can run.
    void run(int id);
    QVariantMap propertiesOf(int id, const QStringList &names) const;

    QDBusConnection m_bus;
    QString m_service;
    // Both objects are built before the menu, icon and callbacks below, so their constructors may
    // keep the reference but not read through it.
    StatusNotifierItemObject m_item{*this};
    DBusMenuObject m_menu{*this};
    // Owned by this object as its QObject parent; null when the export failed.
    QDBusServiceWatcher *m_watcher = nullptr;
    // This flag and the next are changed by setState() alone, so that no change of isShown() goes
    // unreported.
    bool m_registered = false;
    bool m_hostRegistered = false;
    std::function<void()> m_shownChanged;

    QString m_toolTip;
    StatusNotifierPixmaps m_icon;
    QList<TrayMenuEntry> m_entries;
    OnAction m_onAction;
    // Grows with each setMenu(); a panel compares it to see whether its copy of the layout is old.
    uint m_revision = 1;

private Q_SLOTS:
    // These must stay slots with these names: the D-Bus signals are connected by string, so a
    // mismatch shows at run time and not when compiling.
    void hostRegistered();
    void hostUnregistered();
};

#include "desktop/ControlsThemeFollower.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <utility>

namespace
{
constexpr std::pair<const char *, QPalette::ColorRole> kRoles[] = {
    {"window", QPalette::Window},
    {"windowText", QPalette::WindowText},
    {"base", QPalette::Base},
    {"alternateBase", QPalette::AlternateBase},
    {"text", QPalette::Text},
    {"placeholderText", QPalette::PlaceholderText},
    {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText},
    {"brightText", QPalette::BrightText},
    {"light", QPalette::Light},
    {"midlight", QPalette::Midlight},
    {"mid", QPalette::Mid},
    {"dark", QPalette::Dark},
    {"shadow", QPalette::Shadow},
    {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText},
    {"link", QPalette::Link},
    {"linkVisited", QPalette::LinkVisited},
    {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText},
};
constexpr std::pair<const char *, QPalette::ColorGroup> kGroups[] = {
    {"active", QPalette::Active}, {"inactive", QPalette::Inactive}, {"disabled", QPalette::Disabled}};

// Where a popup keeps the theme's colours it was last given, so a role still
// holding them is known as ours and not the popup's own choice.
constexpr char kGivenProperty[] = "parvelThemePalette";
constexpr char kGivenFontProperty[] = "parvelThemeFont";

QObject *paletteOf(const QObject &object)
{
    return object.property("palette").value<QObject *>();
}

// While a window is taken down its items go first, and it no longer has a
// content item: nothing there is themed any more.
bool isStanding(const QPointer<QQuickWindow> &window)
{
    return window && window->contentItem();
}

QQuickItem *overlayOf(const QQuickWindow &window)
{
    const QList<QQuickItem *> children = window.contentItem()->childItems();
    for (QQuickItem *child : children)
        if (child->inherits("QQuickOverlay")) return child;
    return nullptr;
}

// Writes `palette` into a Qt Quick palette object (a window's, an item's).
void writePalette(QObject &quickPalette, const QPalette &palette)
{
    for (const auto &[groupName, group] : kGroups) {
        QObject *colours = quickPalette.property(groupName).value<QObject *>();
        if (!colours) continue;
        for (const auto &[roleName, role] : kRoles) {
            const QColor colour = palette.color(group, role);
            if (colours->property(roleName).value<QColor>() != colour) colours->setProperty(roleName, colour);
        }
    }
}

// The colours a Qt Quick palette object holds.
QPalette readPalette(const QObject &quickPalette)
{
    QPalette palette;
    for (const auto &[groupName, group] : kGroups) {
        const QObject *colours = quickPalette.property(groupName).value<QObject *>();
        if (!colours) continue;
        for (const auto &[roleName, role] : kRoles)
            palette.setColor(group, role, colours->property(roleName).value<QColor>());
    }
    return palette;
}
} // namespace

ControlsThemeFollower::ControlsThemeFollower(QQmlEngine &engine, QObject *parent) : QObject(parent)
{
    // A control in no window holds the style's stock colours: the ones an
    // overlay popup opens with.
    QQmlComponent probe(&engine);
    probe.setData("import QtQuick.Controls\nControl {}", QUrl());
    const std::unique_ptr<QObject> control(probe.create());
    if (QObject *colours = control ? paletteOf(*control) : nullptr) m_stock = readPalette(*colours);
    if (control) m_stockFont = control->property("font").value<QFont>();
}

void ControlsThemeFollower::apply(const QPalette &palette, const QFont &font)
{
    m_palette = palette;
    m_font = font;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows)
        if (auto *quick = qobject_cast<QQuickWindow *>(window)) follow(quick);
    for (const QPointer<QQuickItem> &overlay : std::as_const(m_overlays))
        if (overlay && isStanding(overlay->window())) themePopups(overlay);
}

void ControlsThemeFollower::follow(QQuickWindow *window)
{
    if (QObject *colours = paletteOf(*window)) writePalette(*colours, m_palette);
    if (m_windows.contains(window)) return;
    m_windows.append(window);
    // The overlay is made when the first popup or `Overlay.overlay` needs it.
    const QPointer<QQuickWindow> guarded(window);
    const auto findOverlay = [this, guarded] {
        if (!isStanding(guarded)) return;
        if (QQuickItem *overlay = overlayOf(*guarded)) followOverlay(guarded, overlay);
    };
    // A new overlay joins the content item from inside its own constructor,
    // before it is an overlay by type: it is looked for once it is made.
    connect(window->contentItem(), &QQuickItem::childrenChanged, this,
            [this, findOverlay] { QMetaObject::invokeMethod(this, findOverlay, Qt::QueuedConnection); });
    findOverlay();
}

void ControlsThemeFollower::followOverlay(const QPointer<QQuickWindow> &window, QQuickItem *overlay)
{
    if (m_overlays.contains(overlay)) return;
    m_overlays.append(overlay);
    // A popup's item joins the overlay as it opens, and leaves it as it closes.
    connect(overlay, &QQuickItem::childrenChanged, this, [this, window, overlay] {
        if (isStanding(window)) themePopups(overlay);
    });
    themePopups(overlay);
}

void ControlsThemeFollower::themePopups(QQuickItem *overlay)
{
    const QList<QQuickItem *> children = overlay->childItems();
    for (QQuickItem *child : children)
        if (child->parent() && child->parent()->inherits("QQuickPopup")) themePopup(*child);
}

void ControlsThemeFollower::themePopup(QQuickItem &popupItem)
{
    QObject *colours = paletteOf(popupItem);
    if (!colours) return;
    const QVariant givenBefore = popupItem.property(kGivenProperty);
    const QPalette given = givenBefore.isValid() ? givenBefore.value<QPalette>() : m_stock;
    for (const auto &[groupName, group] : kGroups) {
        QObject *groupColours = colours->property(groupName).value<QObject *>();
        if (!groupColours) continue;
        for (const auto &[roleName, role] : kRoles) {
            const QColor now = groupColours->property(roleName).value<QColor>();
            const QColor wanted = m_palette.color(group, role);
            // A colour the popup set itself is neither the stock one nor ours.
            if (now == wanted || (now != given.color(group, role) && now != m_stock.color(group, role))) continue;
            groupColours->setProperty(roleName, wanted);
        }
    }
    popupItem.setProperty(kGivenProperty, QVariant::fromValue(m_palette));

    // Likewise a font that is neither the stock one nor ours is the popup's own.
    QObject *popup = popupItem.parent();
    const QFont now = popup->property("font").value<QFont>();
    const QVariant givenFontBefore = popupItem.property(kGivenFontProperty);
    const QFont givenFont = givenFontBefore.isValid() ? givenFontBefore.value<QFont>() : m_stockFont;
    if (now != m_font && (now == givenFont || now == m_stockFont)) popup->setProperty("font", m_font);
    popupItem.setProperty(kGivenFontProperty, QVariant::fromValue(m_font));
}

/*
 * Keeps one editable theme state and turns each change to it into a live preview. The setters and
 * the colour, gradient and icon edits write m_state and then call update(), which rebuilds the
 * theme, applies it to the single m_previewTheme object and emits changed(), so that bindings read
 * the row, group and preview maps afresh. Those maps are built on demand from the state and two
 * fixed tables, one for colour rows and one for icon slots. save() checks the texts, keeps the
 * built theme in m_result and emits saved(), after which the caller fetches it with result().
 */
#include "screens/themes/ThemeEditorModel.h"

#include "models/AppThemeData.h"
#include "providers/AppThemeContext.h"
#include "providers/ThemeProvider.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/themes/ThemeService.h"
#include "utils/BundledGoogleFonts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace
{

// Ties the key of a colour row to the state field it edits, so colorRows(), dialogColorFor() and
// setColor() share one table. The seed has no member pointer because seedColor is a plain colour
// that always has a value, while the other fields are optionals.
struct ColorRowField {
    QString key;
    QString label;
    QString autoText; // empty: the row is never auto
    bool showAlpha;
    ThemeEditorState::OptColor ThemeEditorState::*member; // null for the seed
};

// The list order is the display order. The table is built on the first call and not changed
// afterwards, which lets editorColorRow() hand out pointers to its entries.
const QList<ColorRowField> &editorColorRows()
{
    using S = ThemeEditorState;
    static const QList<ColorRowField> rows{
        {u"seed"_s, u"Seed Color"_s, QString(), false, nullptr},
        {u"userBubble"_s, u"User Bubble"_s, u"Auto from seed"_s, false, &S::userBubbleColor},
        {u"userBubbleText"_s, u"User Bubble Text"_s, u"Auto"_s, false, &S::userBubbleTextColor},
        {u"assistantBubble"_s, u"Assistant Bubble"_s, u"Auto from seed"_s, false, &S::assistantBubbleColor},
        {u"assistantBubbleText"_s, u"Assistant Bubble Text"_s, u"Auto"_s, false, &S::assistantBubbleTextColor},
        {u"scaffold"_s, u"Scaffold Background"_s, u"Auto"_s, false, &S::scaffoldBackground},
        {u"listTile"_s, u"Settings List Tiles"_s, u"Auto"_s, true, &S::settingsListTileColor},
    };
    return rows;
}

// Null for an unknown key. Keys arrive as text, so callers have to check the result before using
// it.
const ColorRowField *editorColorRow(const QString &key)
{
    for (const ColorRowField &row : editorColorRows()) {
        if (row.key == key) return &row;
    }
    return nullptr;
}

QColor withAlpha(const QColor &color, double alpha)
{
    QColor c = color;
    c.setAlphaF(alpha);
    return c;
}

// Radii run clockwise from the top left. The reader of the list gets bare positions, so this order
// is part of the contract.
QVariantList cornerList(int topLeft, int topRight, int bottomRight, int bottomLeft)
{
    return {topLeft, topRight, bottomRight, bottomLeft};
}

} // namespace

// The preview object must exist before update() runs, since update() applies the theme to it.
// Calling update() here gives the preview real colours even when neither openTheme() nor
// startWith() is called.
ThemeEditorModel::ThemeEditorModel(QObject *parent) : QObject(parent), m_previewTheme(new AppThemeData(this))
{
    update();
}

// Entries of one group must stay next to each other, because iconGroups() starts a new group
// whenever the heading changes. The key is also the map key in customIcons and the base name of
// the copied image file.
const QList<ThemeEditorModel::IconSlot> &ThemeEditorModel::iconSlots()
{
    static const QList<IconSlot> slots{
        {u"Conversation List"_s, u"home_filter"_s, u"Filter"_s, u"checklist"_s},
        {u"Conversation List"_s, u"home_folder"_s, u"Folders"_s, u"folder_open"_s},
        {u"Conversation List"_s, u"home_search"_s, u"Search"_s, u"search"_s},
        {u"Conversation List"_s, u"home_settings"_s, u"Settings"_s, u"settings"_s},
        {u"Chat Window"_s, u"chat_voice"_s, u"Voice"_s, u"headset_mic"_s},
        {u"Chat Window"_s, u"chat_menu"_s, u"Menu"_s, u"more_vert"_s},
        {u"Chat Window"_s, u"chat_settings"_s, u"Settings"_s, u"settings"_s},
        {u"Message Input"_s, u"input_attach"_s, u"Attach"_s, u"attach_file"_s},
        {u"Message Input"_s, u"input_mic"_s, u"Mic"_s, u"mic"_s},
        {u"Message Input"_s, u"input_send"_s, u"Send"_s, u"send"_s},
    };
    return slots;
}

void ThemeEditorModel::openTheme(const QString &themeId)
{
    for (const AppTheme &theme : ThemeProvider::instance().installedThemes()) {
        // fromTheme() fills in themeId, which is what makes editing() true. The blank state below
        // has none, so it is treated as a new theme.
        if (theme.id == themeId) return startWith(ThemeEditorState::fromTheme(theme));
    }
    startWith(ThemeEditorState{});
}

// Takes the state as given, without the clamping and filtering of the setters, so an avatar size
// or font outside the editor's own choices survives until the user changes it.
void ThemeEditorModel::startWith(const ThemeEditorState &state)
{
    m_state = state;
    update();
}

QString ThemeEditorModel::title() const
{
    return editing() ? u"Edit Theme"_s : u"Create Theme"_s;
}

// Stores the text untrimmed, so a space typed between two words is not taken away while typing;
// buildTheme() trims later. The early return keeps a field that writes back the value it was just
// given from setting off another round of changed().
void ThemeEditorModel::setName(const QString &value)
{
    if (value == m_state.name) return;
    m_state.name = value;
    update();
}

void ThemeEditorModel::setDescription(const QString &value)
{
    if (value == m_state.description) return;
    m_state.description = value;
    update();
}

void ThemeEditorModel::setAuthor(const QString &value)
{
    if (value == m_state.author) return;
    m_state.author = value;
    update();
}

// The chosen colours stay as they are and change sides: what was designed for light becomes the
// dark set, and the light set is then derived from it.
void ThemeEditorModel::setDesignDark(bool value)
{
    if (value == m_state.designDark) return;
    m_state.designDark = value;
    update();
}

QVariantList ThemeEditorModel::colorRows() const
{
    QVariantList rows;
    for (const ColorRowField &field : editorColorRows()) {
        // Wraps the plain seed colour in an optional so that the code below treats all rows alike;
        // the seed row therefore never counts as auto.
        const ThemeEditorState::OptColor value =
            field.member ? m_state.*(field.member) : ThemeEditorState::OptColor(m_state.seedColor);
        // An auto row gets a light grey placeholder as its colour and the auto text in place of a
        // hex value. A set list-tile colour keeps its alpha in "color", but "hex" leaves it out.
        rows.append(QVariantMap{
            {u"key"_s, field.key},
            {u"label"_s, field.label},
            {u"autoText"_s, field.autoText},
            {u"showAlpha"_s, field.showAlpha},
            {u"isAuto"_s, !value.has_value()},
            {u"color"_s, value ? QColor::fromRgba(*value) : QColor(0xE0, 0xE0, 0xE0)},
            {u"hex"_s, value ? ThemeEditorState::hexOf(*value) : field.autoText},
        });
    }
    return rows;
}

QVariantList ThemeEditorModel::gradient() const
{
    QVariantList list;
    for (ThemeEditorState::Color c : m_state.gradient)
        list.append(QVariantMap{{u"color"_s, QColor::fromRgba(c)}, {u"hex"_s, ThemeEditorState::hexOf(c)}});
    return list;
}

QString ThemeEditorModel::bubbleStyle() const
{
    return AppTheme::bubbleStyleName(m_state.bubbleStyle);
}

void ThemeEditorModel::setBubbleStyle(const QString &style)
{
    // Compared as enum values, so a name that maps to the current style causes no update.
    const BubbleStyle next = AppTheme::bubbleStyleFromName(style);
    if (next == m_state.bubbleStyle) return;
    m_state.bubbleStyle = next;
    update();
}

QVariantList ThemeEditorModel::bubbleStyles()
{
    return {QVariantMap{{u"value"_s, u"rounded"_s}, {u"label"_s, u"Rounded"_s}},
            QVariantMap{{u"value"_s, u"tail"_s}, {u"label"_s, u"Tail"_s}},
            QVariantMap{{u"value"_s, u"flat"_s}, {u"label"_s, u"Flat"_s}},
            QVariantMap{{u"value"_s, u"pill"_s}, {u"label"_s, u"Pill"_s}}};
}

void ThemeEditorModel::setFontFamily(const QString &family)
{
    // Only the shipped families; anything else is the system font.
    const std::optional<QString> next =
        BundledGoogleFonts::contains(family) ? std::optional<QString>(family) : std::nullopt;
    // Compares optionals, so going from system font to system font is also no change.
    if (next == m_state.fontFamily) return;
    m_state.fontFamily = next;
    update();
}

QVariantList ThemeEditorModel::fontChoices()
{
    QVariantList choices{
        QVariantMap{{u"family"_s, QString()}, {u"label"_s, u"System"_s}, {u"drawFamily"_s, QString()}}};
    // Only the families whose files ship: another would be drawn in the system font.
    for (const QString &family : BundledGoogleFonts::shippedFamilies()) {
        // "family" is what setFontFamily() takes back, while "drawFamily" is the name to render
        // the entry with; update() and preview() look up the drawing name in the same way.
        choices.append(QVariantMap{
            {u"family"_s, family}, {u"label"_s, family}, {u"drawFamily"_s, BundledGoogleFonts::familyOrEmpty(family)}});
    }
    return choices;
}

void ThemeEditorModel::setShowProfileImages(bool value)
{
    if (value == m_state.showProfileImages) return;
    m_state.showProfileImages = value;
    update();
}

void ThemeEditorModel::setAvatarSize(double value)
{
    // NaN would pass through the clamp and compare unequal to everything, so it would be stored.
    // Infinities are also ignored here instead of being clamped to an end of the range.
    if (!std::isfinite(value)) return;
    // Limits first, then rounds to a whole number: 12.3 becomes 17, 22.6 becomes 23 and 40 becomes
    // 27. Both limits are whole, so rounding cannot leave the range.
    const double next =
        std::round(std::clamp(value, ThemeEditorState::kMinAvatarSize, ThemeEditorState::kMaxAvatarSize));
    if (next == m_state.avatarSize) return;
    m_state.avatarSize = next;
    update();
}

// Walks the flat slot table once and cuts it into groups at each change of heading. The present
// table gives groups of four, three and three slots.
QVariantList ThemeEditorModel::iconGroups() const
{
    QVariantList groups;
    QVariantList current;
    QString heading;
    // Closes the group collected so far. It does nothing while current is empty, which covers the
    // first slot, where the heading changes from the empty string before anything was collected.
    const auto flush = [&] {
        if (!current.isEmpty()) groups.append(QVariantMap{{u"heading"_s, heading}, {u"slots"_s, current}});
        current.clear();
    };
    for (const IconSlot &slot : iconSlots()) {
        if (slot.group != heading) {
            // Flush before the heading is replaced, or the finished group would be filed under the
            // next heading.
            flush();
            heading = slot.group;
        }
        const auto it = m_state.customIcons.constFind(slot.key);
        const bool custom = it != m_state.customIcons.cend();
        current.append(QVariantMap{{u"key"_s, slot.key},
                                   {u"label"_s, slot.label},
                                   {u"symbol"_s, slot.symbol},
                                   {u"custom"_s, custom},
                                   {u"source"_s, custom ? QUrl::fromLocalFile(*it) : QUrl()}});
    }
    // No change of heading follows the last group, so it has to be closed here or it would be
    // lost.
    flush();
    return groups;
}

// Combines two sources: explicit colours from a theme built now from the state, and fallback
// colours from m_previewTheme, which update() last refreshed. They agree only because the editing
// methods call update() after changing the state.
QVariantMap ThemeEditorModel::preview() const
{
    const AppThemeData &data = *m_previewTheme;
    const AppTheme theme = buildPreviewTheme();
    // Refers into the local theme, which therefore has to live until the map is built. The
    // designed brightness picks the set that holds the unshifted colours.
    const AppThemeColors &set = m_state.designDark ? theme.darkColors : theme.lightColors;
    const bool hasGradient = set.backgroundGradient && !set.backgroundGradient->isEmpty();
    QVariantList gradientColors;
    if (hasGradient) {
        for (ThemeEditorState::Color c : *set.backgroundGradient)
            gradientColors.append(QColor::fromRgba(c));
    }
    const auto orElse = [](const ThemeEditorState::OptColor &c, const QColor &fallback) {
        return c ? QColor::fromRgba(*c) : fallback;
    };
    const QColor surface = data.surface();
    const double avatar = m_state.avatarSize;
    const QString style = AppTheme::bubbleStyleName(m_state.bubbleStyle);
    // These are the values for the rounded style, which has no branch of its own below; neither
    // does its corner radius of 16.
    int padX = 16, padY = 10;
    if (style == u"flat"_s) {
        padX = 12;
        padY = 8;
    } else if (style == u"pill"_s) {
        padX = 20;
        padY = 12;
    }
    QVariantList userCorners = cornerList(16, 16, 16, 16), assistantCorners = userCorners;
    if (style == u"tail"_s) {
        // The small radius marks the tail: bottom right for the user's bubble, bottom left for the
        // assistant's.
        userCorners = cornerList(18, 18, 4, 18);
        assistantCorners = cornerList(18, 18, 18, 4);
    } else if (style == u"flat"_s) {
        userCorners = assistantCorners = cornerList(4, 4, 4, 4);
    } else if (style == u"pill"_s) {
        userCorners = assistantCorners = cornerList(28, 28, 28, 28);
    }
    // Falls back to the same name that buildTheme() gives a theme with a blank name, so the
    // preview title matches.
    const QString shownName = m_state.name.trimmed();
    return {
        {u"hasGradient"_s, hasGradient},
        {u"gradient"_s, gradientColors},
        {u"background"_s, orElse(set.scaffoldBackground, surface)},
        // The editor never sets the app-bar and list backgrounds, so they are the surface, see-through.
        {u"headerColor"_s, hasGradient ? QColor(Qt::transparent) : withAlpha(surface, 0.85)},
        {u"listColor"_s, orElse(set.conversationListBackground, withAlpha(surface, 0.8))},
        {u"title"_s, shownName.isEmpty() ? u"My Theme"_s : shownName},
        {u"fontFamily"_s, BundledGoogleFonts::familyOrEmpty(m_state.fontFamily.value_or(QString()))},
        {u"showAvatars"_s, m_state.showProfileImages},
        {u"headerAvatarRadius"_s, std::clamp(avatar, 14.0, 20.0)},
        {u"listAvatarRadius"_s, std::clamp(avatar, 17.0, 27.0)},
        {u"bubbleAvatarRadius"_s, std::clamp(avatar, 10.0, 20.0)},
        {u"userBubble"_s, orElse(set.userBubbleColor, data.primary())},
        {u"userBubbleText"_s, orElse(set.userBubbleTextColor, data.onPrimary())},
        {u"assistantBubble"_s, orElse(set.assistantBubbleColor, data.surfaceContainerHighest())},
        {u"assistantBubbleText"_s, orElse(set.assistantBubbleTextColor, data.onSurfaceVariant())},
        {u"bubblePadX"_s, padX},
        {u"bubblePadY"_s, padY},
        {u"userCorners"_s, userCorners},
        {u"assistantCorners"_s, assistantCorners},
    };
}

// Auto rows and unknown keys both give the default seed, so the dialog always gets a valid colour
// to start on.
QColor ThemeEditorModel::dialogColorFor(const QString &key) const
{
    const ColorRowField *row = editorColorRow(key);
    if (!row) return QColor::fromRgba(ThemeEditorState::kDefaultSeed);
    if (!row->member) return QColor::fromRgba(m_state.seedColor);
    const ThemeEditorState::OptColor value = m_state.*(row->member);
    return QColor::fromRgba(value.value_or(ThemeEditorState::kDefaultSeed));
}

// Unknown keys and invalid colours are ignored. Setting an auto row ends its auto state, because
// the optional then holds a value.
void ThemeEditorModel::setColor(const QString &key, const QColor &color)
{
    const ColorRowField *row = editorColorRow(key);
    if (!row || !color.isValid()) return;
    // Only the list-tile row offers alpha; the others are opaque colours.
    QColor value = color;
    if (!row->showAlpha) value.setAlpha(255);
    if (row->member)
        m_state.*(row->member) = value.rgba();
    else
        m_state.seedColor = value.rgba();
    update();
}

// The first colour added also switches the gradient on, since buildTheme() writes a background
// gradient as soon as the list is not empty.
void ThemeEditorModel::addGradientColor()
{
    if (!canAddGradient()) return;
    m_state.gradient.append(m_state.seedColor);
    update();
}

void ThemeEditorModel::setGradientColor(int index, const QColor &color)
{
    if (index < 0 || index >= m_state.gradient.size() || !color.isValid()) return;
    QColor opaque = color;
    opaque.setAlpha(255);
    m_state.gradient[index] = opaque.rgba();
    update();
}

// Removing the last colour leaves an empty list, which buildTheme() treats as no gradient, so the
// scaffold background shows again.
void ThemeEditorModel::removeGradientColor(int index)
{
    if (index < 0 || index >= m_state.gradient.size()) return;
    m_state.gradient.removeAt(index);
    update();
}

bool ThemeEditorModel::pickIcon(const QString &key, const QUrl &file)
{
    // The key becomes part of a file name below, so only keys from the slot table are accepted.
    const bool knownSlot =
        std::any_of(iconSlots().cbegin(), iconSlots().cend(), [&](const IconSlot &s) { return s.key == key; });
    if (!knownSlot || file.isEmpty()) return false;
    // A plain path without a scheme does not count as a local file for QUrl, so its text is used
    // unchanged.
    const QString source = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (!ImagePickerHelper::isReadableImage(source)) return false;
    // The theme's own folder when its id is a plain name; an unsaved theme
    // (or an id that could climb out) gets a fresh one per pick.
    const QString folderName = m_state.themeId && ThemeService::isSafeThemeId(*m_state.themeId)
                                   ? *m_state.themeId
                                   : QString(u"custom_"_s + QString::number(QDateTime::currentMSecsSinceEpoch()));
    const QString folder = AppThemeContext::themeIconFolder() + u'/' + folderName;
    if (!QDir().mkpath(folder)) return false;
    const QString suffix = QFileInfo(source).suffix();
    // Keeps only the last suffix of the source: "my.cat.png" picked for home_search becomes
    // "home_search.png" in the theme's folder.
    const QString target = folder + u'/' + key + (suffix.isEmpty() ? QString() : QString(u'.' + suffix));
    // When the picked file already is the target there is nothing to copy, and only the map entry
    // is renewed.
    if (QFileInfo(source).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        // Written beside the old icon and swapped in whole: a failed copy keeps the old one.
        QFile in(source);
        QSaveFile out(target);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
        // readAll() cannot report a failure itself, so the error state of the input is checked
        // too; otherwise a partly read image could replace the old one.
        if (out.write(in.readAll()) < 0 || in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return false;
        }
        if (!out.commit()) return false;
    }
    // Reached only after the file is in place, so every failure above leaves the state untouched.
    m_state.customIcons.insert(key, QFileInfo(target).absoluteFilePath());
    update();
    return true;
}

void ThemeEditorModel::clearIcon(const QString &key)
{
    // A slot without a custom icon removes nothing and so emits nothing.
    if (m_state.customIcons.remove(key) > 0) update();
}

// For a new theme the clock supplies both the id and the creation time, so two calls can give
// different ids. Only the copy kept by save() has the id that gets stored.
AppTheme ThemeEditorModel::buildPreviewTheme() const
{
    return m_state.buildTheme(QDateTime::currentMSecsSinceEpoch());
}

// On a failed check m_result keeps its former value and only message() is emitted.
bool ThemeEditorModel::save()
{
    const QString error = m_state.validationError();
    if (!error.isEmpty()) {
        Q_EMIT message(error);
        return false;
    }
    // Must be set before saved() is emitted, since handlers read result() from there. The state
    // gets no id here, so editing() still tells storeEditorResult() whether the theme is new.
    m_result = buildPreviewTheme();
    Q_EMIT saved();
    return true;
}

// Has to be called after every change of m_state. The theme is applied before changed() is emitted
// because handlers that read preview() take fallback colours from m_previewTheme. The object is
// refreshed in place, never replaced, as the property is declared constant.
void ThemeEditorModel::update()
{
    const AppTheme theme = buildPreviewTheme();
    m_previewTheme->apply(theme, m_state.designDark,
                          BundledGoogleFonts::familyOrEmpty(m_state.fontFamily.value_or(QString())));
    Q_EMIT changed();
}

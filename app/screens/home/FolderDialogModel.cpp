/*
 * Holds the state of a folder dialog whose cover is either a colour or a picture, both packed into
 * one text. begin() unpacks that text, the setters change the parts, and save() packs them again
 * through colorText() and emits saved(). Colour and picture path are kept side by side and
 * m_imageMode decides which counts, so switching modes loses neither.
 */
#include "screens/home/FolderDialogModel.h"

#include "models/ChatFolder.h"
#include "services/composer/ImagePickerHelper.h"

#include <QColor>
#include <QSet>
#include <QUrl>
#include <QVariantList>

#include <algorithm>

const QStringList &FolderDialogModel::palette()
{
    static const QStringList colors = {QStringLiteral("#FF6B6B"), QStringLiteral("#4ECDC4"), QStringLiteral("#45B7D1"),
                                       QStringLiteral("#FFA07A"), QStringLiteral("#98D8C8"), QStringLiteral("#F7DC6F"),
                                       QStringLiteral("#BB8FCE"), QStringLiteral("#85C1E2"), QStringLiteral("#F8B88B"),
                                       QStringLiteral("#ABEBC6")};
    return colors;
}

FolderDialogModel::FolderDialogModel(QObject *parent) : QObject(parent) {}

void FolderDialogModel::begin(const QString &folderId, const QString &name, const QString &colorText)
{
    m_folderId = folderId;
    m_name = name;
    m_customColors.clear();
    m_coverImagePath.clear();
    if (colorText.startsWith(QLatin1String("img:"))) {
        m_imageMode = true;
        // Four is the length of the "img:" prefix: "img:covers/a.png" leaves the path
        // "covers/a.png".
        m_coverImagePath = colorText.mid(4);
        // Gives the dialog a colour to fall back on if the picture is removed.
        m_selectedColor = kDefaultColor;
    } else {
        m_imageMode = false;
        m_selectedColor = colorText.isEmpty() ? kDefaultColor : colorText;
        // A colour outside the palette becomes a custom swatch, so the dialog can still offer it:
        // "#123abc" is added as "#123ABC". The upper-case test keeps "#4ecdc4" from being added
        // beside the palette's "#4ECDC4".
        if (m_selectedColor.startsWith(QLatin1Char('#')) && !palette().contains(m_selectedColor) &&
            !palette().contains(m_selectedColor.toUpper()))
            m_customColors.append(m_selectedColor.toUpper());
    }
    Q_EMIT changed();
}

void FolderDialogModel::setName(const QString &name)
{
    if (m_name == name) return;
    m_name = name;
    Q_EMIT changed();
}

void FolderDialogModel::setImageMode(bool image)
{
    if (m_imageMode == image) return;
    m_imageMode = image;
    Q_EMIT changed();
}

QString FolderDialogModel::coverImageUrl() const
{
    const std::optional<QString> resolved = ImagePickerHelper::resolveImagePathSync(m_coverImagePath);
    return resolved ? QUrl::fromLocalFile(*resolved).toString() : QString();
}

// Palette first, then custom colours, without repeats. Entries are compared in upper case, so the
// same code in two spellings appears once.
QStringList FolderDialogModel::allColors() const
{
    QStringList out;
    QSet<QString> seen;
    for (const QStringList *list : {&palette(), &m_customColors}) {
        for (const QString &entry : *list) {
            const QString shown = entry.startsWith(QLatin1Char('#')) ? entry.toUpper() : entry;
            if (seen.contains(shown.toUpper())) continue;
            seen.insert(shown.toUpper());
            out.append(shown);
        }
    }
    return out;
}

QString FolderDialogModel::previewColor() const
{
    const QString text = m_selectedColor.isEmpty() ? kDefaultColor : m_selectedColor;
    bool ok = false;
    // Reads the digits after the first character as hex, and the mask below keeps the lowest six:
    // "#80FF0000" previews as "#ff0000". Text that is no hex number gets the fixed fallback.
    const uint rgb = text.mid(1).toUInt(&ok, 16);
    if (!ok || text.size() < 2) return QStringLiteral("#6366f1");
    return QColor::fromRgb(QRgb(0xFF000000u | (rgb & 0xFFFFFFu))).name();
}

void FolderDialogModel::selectColor(const QString &colorText)
{
    m_selectedColor = colorText;
    m_imageMode = false;
    Q_EMIT changed();
}

void FolderDialogModel::pickCustomColor(const QColor &color)
{
    const QString code = ChatFolder::encodeColor(color);
    m_imageMode = false;
    m_selectedColor = code;
    if (!allColors().contains(code)) m_customColors.append(code);
    Q_EMIT changed();
}

bool FolderDialogModel::pickImageFile(const QUrl &file)
{
    // The picked photo is copied into the documents folder and kept relative to it.
    const std::optional<QString> relative =
        ImagePickerHelper::copyToPermanentLocation(file.isLocalFile() ? file.toLocalFile() : file.toString());
    // A failed copy leaves the previous cover and mode in place.
    if (!relative) return false;
    m_imageMode = true;
    m_coverImagePath = *relative;
    Q_EMIT changed();
    return true;
}

void FolderDialogModel::removeImage()
{
    m_coverImagePath.clear();
    m_imageMode = false;
    Q_EMIT changed();
}

QString FolderDialogModel::colorText() const
{
    // Image mode without a picture yet counts as a colour, so saving then stores the selected
    // colour and not an empty image path.
    if (m_imageMode && !m_coverImagePath.isEmpty()) return ChatFolder::encodeImage(m_coverImagePath);
    return m_selectedColor.isEmpty() ? kDefaultColor : m_selectedColor;
}

bool FolderDialogModel::save()
{
    const QString name = m_name.trimmed();
    // A blank name is refused without a signal; false tells the caller that nothing was saved.
    if (name.isEmpty()) return false;
    Q_EMIT saved(m_folderId, name, colorText());
    return true;
}

QVariantList FolderDialogModel::pickerStart() const
{
    const QColor color(previewColor());
    // Qt reports hue -1 for greys, which becomes 0 here; other hues are scaled from 0–1 to
    // degrees, so 0.5 gives 180.
    const double hue = std::max(0.0, double(color.hslHueF())) * 360.0;
    // The limits keep the picker's start off the extremes: a grey starts at saturation 0.05, black
    // at lightness 0.12 and white at 0.92.
    const double saturation = std::clamp(double(color.hslSaturationF()), 0.05, 1.0);
    const double lightness = std::clamp(double(color.lightnessF()), 0.12, 0.92);
    return {hue, saturation, lightness};
}

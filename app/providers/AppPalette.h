#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The fixed colours of the app that no theme role covers (status hues, brand
// marks, the dark shell, code blocks), named in one place so QML never spells
// a colour itself. Colours that follow the theme come from ThemeProvider.theme.
class AppPalette : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor shellDark READ shellDark CONSTANT)                 // the dark shell's backdrop behind every page
    Q_PROPERTY(QColor lockCoverLight READ lockCoverLight CONSTANT)       // the lock cover in light mode
    Q_PROPERTY(QColor lockSheetDark READ lockSheetDark CONSTANT)         // the lock sheet in dark mode
    Q_PROPERTY(QColor pageBackdropDark READ pageBackdropDark CONSTANT)   // settings-like pages in dark mode
    Q_PROPERTY(QColor pageBackdropLight READ pageBackdropLight CONSTANT) // settings-like pages in light mode
    Q_PROPERTY(QColor popupDark READ popupDark CONSTANT)                 // a raised popup in dark mode
    Q_PROPERTY(QColor chipSelectedDark READ chipSelectedDark CONSTANT)   // a selected filter chip in dark mode
    Q_PROPERTY(QColor paperLight READ paperLight CONSTANT)               // near-white paper in light mode
    Q_PROPERTY(QColor titleTabDark READ titleTabDark CONSTANT)           // the title tab in dark mode
    Q_PROPERTY(QColor wizardSheetLight READ wizardSheetLight CONSTANT)   // the welcome wizard's sheets, light
    Q_PROPERTY(QColor wizardSheetDark READ wizardSheetDark CONSTANT)     // the welcome wizard's sheets, dark
    Q_PROPERTY(QColor success READ success CONSTANT)                     // a step that worked
    Q_PROPERTY(QColor successStrong READ successStrong CONSTANT) // a finished download or check, on light surfaces
    Q_PROPERTY(QColor successDeep READ successDeep CONSTANT)     // success text on light surfaces
    Q_PROPERTY(QColor successOnDark READ successOnDark CONSTANT) // success text on dark surfaces
    Q_PROPERTY(QColor successBright READ successBright CONSTANT) // a copied mark
    Q_PROPERTY(QColor warning READ warning CONSTANT)             // a step that needs attention
    Q_PROPERTY(QColor danger READ danger CONSTANT)               // a step that failed
    Q_PROPERTY(QColor dangerBright READ dangerBright CONSTANT)   // an unreachable server
    Q_PROPERTY(QColor dangerStrong READ dangerStrong CONSTANT)   // a failed download notice on light surfaces
    Q_PROPERTY(QColor errorOnDark READ errorOnDark CONSTANT)     // error text on dark surfaces
    Q_PROPERTY(QColor errorContainerDark READ errorContainerDark CONSTANT) // an error banner on dark surfaces
    Q_PROPERTY(QColor crashBackground READ crashBackground CONSTANT)       // the crash screen
    Q_PROPERTY(QColor mint READ mint CONSTANT)                   // the welcome wizard's go colour and loaded states
    Q_PROPERTY(QColor coral READ coral CONSTANT)                 // the welcome wizard's warning colour
    Q_PROPERTY(QColor loadedGreen READ loadedGreen CONSTANT)     // a loaded model
    Q_PROPERTY(QColor onLoadedGreen READ onLoadedGreen CONSTANT) // text on the loaded green
    Q_PROPERTY(QColor unreadGreen READ unreadGreen CONSTANT)     // the unread dot
    Q_PROPERTY(QColor lore READ lore CONSTANT)                   // memory rows that hold lore
    Q_PROPERTY(
        QColor emptyChatAccentOnDark READ emptyChatAccentOnDark CONSTANT) // the empty chat's greeting on dark surfaces
    Q_PROPERTY(QColor emptyChatAccentOnLight READ emptyChatAccentOnLight
                   CONSTANT)                                           // the empty chat's greeting on light surfaces
    Q_PROPERTY(QColor violet READ violet CONSTANT)                     // prompt chips and the beta badge
    Q_PROPERTY(QColor violetLight READ violetLight CONSTANT)           // the beta badge on dark surfaces
    Q_PROPERTY(QColor lilac READ lilac CONSTANT)                       // the composer's shine on dark surfaces
    Q_PROPERTY(QColor thinkingCardDark READ thinkingCardDark CONSTANT) // the live reasoning panel on dark themes
    Q_PROPERTY(QColor lavender READ lavender CONSTANT)                 // a capability tint
    Q_PROPERTY(QColor sky READ sky CONSTANT)                           // a capability tint
    Q_PROPERTY(QColor indigo READ indigo CONSTANT)                     // the default folder colour
    Q_PROPERTY(QColor slateGrey READ slateGrey CONSTANT)               // the rename action
    Q_PROPERTY(QColor fileCsv READ fileCsv CONSTANT)                   // table attachments
    Q_PROPERTY(QColor filePdf READ filePdf CONSTANT)                   // PDF attachments
    Q_PROPERTY(QColor fileImage READ fileImage CONSTANT)               // image attachments
    Q_PROPERTY(QColor fileOther READ fileOther CONSTANT)               // other attachments
    Q_PROPERTY(QColor materialOrange READ materialOrange CONSTANT)     // Material orange
    Q_PROPERTY(QColor materialDeepOrange READ materialDeepOrange CONSTANT) // Material deep orange
    Q_PROPERTY(QColor materialAmber READ materialAmber CONSTANT)           // Material amber
    Q_PROPERTY(QColor materialGreen READ materialGreen CONSTANT)           // Material green
    Q_PROPERTY(QColor materialTeal READ materialTeal CONSTANT)             // Material teal
    Q_PROPERTY(QColor materialBlue READ materialBlue CONSTANT)             // Material blue
    Q_PROPERTY(QColor materialIndigo READ materialIndigo CONSTANT)         // Material indigo
    Q_PROPERTY(QColor materialPurple READ materialPurple CONSTANT)         // Material purple
    Q_PROPERTY(QColor materialPink READ materialPink CONSTANT)             // Material pink
    Q_PROPERTY(QColor materialRed READ materialRed CONSTANT)               // Material red
    Q_PROPERTY(QColor bannerOrange READ bannerOrange CONSTANT)             // a notice banner, orange
    Q_PROPERTY(QColor bannerRed READ bannerRed CONSTANT)                   // a notice banner, red
    Q_PROPERTY(QColor bannerBlue READ bannerBlue CONSTANT)                 // a notice banner, blue
    Q_PROPERTY(QColor platformIos READ platformIos CONSTANT)               // the iOS badge
    Q_PROPERTY(QColor platformMac READ platformMac CONSTANT)               // the macOS badge
    Q_PROPERTY(QColor codeBackgroundDark READ codeBackgroundDark CONSTANT) // code blocks on dark surfaces
    Q_PROPERTY(QColor codeTextDark READ codeTextDark CONSTANT)             // code text on dark surfaces
    Q_PROPERTY(QColor codeTextLight READ codeTextLight CONSTANT)           // code text on light surfaces
    Q_PROPERTY(QColor codeFrameLight READ codeFrameLight CONSTANT)         // the code block frame on light surfaces
    Q_PROPERTY(QColor codeHeaderDark READ codeHeaderDark CONSTANT)         // the code block header on dark surfaces
    Q_PROPERTY(QColor codeHeaderLight READ codeHeaderLight CONSTANT)       // the code block header on light surfaces
    Q_PROPERTY(QColor splashBubbleTop READ splashBubbleTop CONSTANT)       // the splash bubble's top
    Q_PROPERTY(QColor splashBubbleBottom READ splashBubbleBottom CONSTANT) // the splash bubble's bottom
    Q_PROPERTY(QColor splashInk READ splashInk CONSTANT)                   // the splash bubble's ink

public:
    explicit AppPalette(QObject *parent = nullptr) : QObject(parent) {}

    static QColor shellDark() { return QColor(0x0E, 0x11, 0x17); }
    static QColor lockCoverLight() { return QColor(0x1B, 0x24, 0x33); }
    static QColor lockSheetDark() { return QColor(0x14, 0x1A, 0x26); }
    static QColor pageBackdropDark() { return QColor(0x1A, 0x20, 0x2E); }
    static QColor pageBackdropLight() { return QColor(0x24, 0x30, 0x44); }
    static QColor popupDark() { return QColor(0x1A, 0x1D, 0x24); }
    static QColor chipSelectedDark() { return QColor(0x15, 0x17, 0x1C); }
    static QColor paperLight() { return QColor(0xFA, 0xFA, 0xFA); }
    static QColor titleTabDark() { return QColor(0x0B, 0x0E, 0x14); }
    static QColor wizardSheetLight() { return QColor(0xF4, 0xF5, 0xF8); }
    static QColor wizardSheetDark() { return QColor(0x17, 0x1A, 0x21); }
    static QColor success() { return QColor(0x10, 0xB9, 0x81); }
    static QColor successStrong() { return QColor(0x2E, 0x7D, 0x32); }
    static QColor successDeep() { return QColor(0x1B, 0x5E, 0x20); }
    static QColor successOnDark() { return QColor(0xA7, 0xF3, 0xC6); }
    static QColor successBright() { return QColor(0x22, 0xC5, 0x5E); }
    static QColor warning() { return QColor(0xF5, 0x9E, 0x0B); }
    static QColor danger() { return QColor(0xEF, 0x44, 0x44); }
    static QColor dangerBright() { return QColor(0xFF, 0x52, 0x52); }
    static QColor dangerStrong() { return QColor(0xC6, 0x28, 0x28); }
    static QColor errorOnDark() { return QColor(0xFF, 0xB4, 0xAB); }
    static QColor errorContainerDark() { return QColor(0x5C, 0x1A, 0x1A); }
    static QColor crashBackground() { return QColor(0x5C, 0x14, 0x14); }
    static QColor mint() { return QColor(0x00, 0xB8, 0x94); }
    static QColor coral() { return QColor(0xE1, 0x70, 0x55); }
    static QColor loadedGreen() { return QColor(0x3D, 0xDC, 0x84); }
    static QColor onLoadedGreen() { return QColor(0x07, 0x30, 0x42); }
    static QColor unreadGreen() { return QColor(0x00, 0xE6, 0x76); }
    static QColor lore() { return QColor(0xC7, 0x7B, 0x33); }
    static QColor emptyChatAccentOnDark() { return QColor(0xF3, 0xEC, 0xFF); }
    static QColor emptyChatAccentOnLight() { return QColor(0x5A, 0x3E, 0xAD); }
    static QColor violet() { return QColor(0x7C, 0x4D, 0xFF); }
    static QColor violetLight() { return QColor(0xB3, 0x9D, 0xFF); }
    static QColor lilac() { return QColor(0x9B, 0x87, 0xF5); }
    static QColor thinkingCardDark() { return QColor(0x14, 0x18, 0x20); }
    static QColor lavender() { return QColor(0xB3, 0x9D, 0xDB); }
    static QColor sky() { return QColor(0x64, 0xB5, 0xF6); }
    static QColor indigo() { return QColor(0x63, 0x66, 0xF1); }
    static QColor slateGrey() { return QColor(0x5A, 0x5F, 0x69); }
    static QColor fileCsv() { return QColor(0x4A, 0xDE, 0x80); }
    static QColor filePdf() { return QColor(0xFF, 0x6B, 0x6B); }
    static QColor fileImage() { return QColor(0xFB, 0xBF, 0x24); }
    static QColor fileOther() { return QColor(0x60, 0xA5, 0xFA); }
    static QColor materialOrange() { return QColor(0xFF, 0x98, 0x00); }
    static QColor materialDeepOrange() { return QColor(0xFF, 0x57, 0x22); }
    static QColor materialAmber() { return QColor(0xFF, 0xC1, 0x07); }
    static QColor materialGreen() { return QColor(0x4C, 0xAF, 0x50); }
    static QColor materialTeal() { return QColor(0x00, 0x96, 0x88); }
    static QColor materialBlue() { return QColor(0x21, 0x96, 0xF3); }
    static QColor materialIndigo() { return QColor(0x3F, 0x51, 0xB5); }
    static QColor materialPurple() { return QColor(0x9C, 0x27, 0xB0); }
    static QColor materialPink() { return QColor(0xE9, 0x1E, 0x63); }
    static QColor materialRed() { return QColor(0xF4, 0x43, 0x36); }
    static QColor bannerOrange() { return QColor(0xFB, 0x8C, 0x00); }
    static QColor bannerRed() { return QColor(0xE5, 0x39, 0x35); }
    static QColor bannerBlue() { return QColor(0x1E, 0x88, 0xE5); }
    static QColor platformIos() { return QColor(0x1C, 0x1C, 0x1E); }
    static QColor platformMac() { return QColor(0x55, 0x55, 0x55); }
    static QColor codeBackgroundDark() { return QColor(0x28, 0x2C, 0x34); }
    static QColor codeTextDark() { return QColor(0xAB, 0xB2, 0xBF); }
    static QColor codeTextLight() { return QColor(0x38, 0x3A, 0x42); }
    static QColor codeFrameLight() { return QColor(0xE0, 0xE0, 0xE0); }
    static QColor codeHeaderDark() { return QColor(0x33, 0x37, 0x3E); }
    static QColor codeHeaderLight() { return QColor(0xEE, 0xEE, 0xEE); }
    static QColor splashBubbleTop() { return QColor(0xFF, 0xFF, 0xFF); }
    static QColor splashBubbleBottom() { return QColor(0xE0, 0xE7, 0xFF); }
    static QColor splashInk() { return QColor(0x4F, 0x46, 0xE5); }
};

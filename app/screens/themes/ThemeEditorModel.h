#pragma once

#include "screens/themes/ThemeEditorState.h"

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AppThemeData;
class ThemeProvider;
Q_MOC_INCLUDE("models/AppThemeData.h")

// The theme editor: Colors, Style and Preview tabs over one editor state.
// Save checks the texts and builds the theme; the themes page stores it.
// The only files written here are copies of picked icon images.
class ThemeEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString author READ author WRITE setAuthor NOTIFY changed)
    Q_PROPERTY(bool designDark READ designDark WRITE setDesignDark NOTIFY changed)
    Q_PROPERTY(QColor seedColor READ seedColor NOTIFY changed)
    // {key, label, autoText, showAlpha, isAuto, color, hex} per colour row, in order.
    Q_PROPERTY(QVariantList colorRows READ colorRows NOTIFY changed)
    // {color, hex} per gradient colour.
    Q_PROPERTY(QVariantList gradient READ gradient NOTIFY changed)
    Q_PROPERTY(bool canAddGradient READ canAddGradient NOTIFY changed)
    Q_PROPERTY(QString bubbleStyle READ bubbleStyle WRITE setBubbleStyle NOTIFY changed)
    Q_PROPERTY(QVariantList bubbleStyles READ bubbleStyles CONSTANT)
    // The chosen family, empty for the system font.
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY changed)
    Q_PROPERTY(QVariantList fontChoices READ fontChoices CONSTANT)
    Q_PROPERTY(bool showProfileImages READ showProfileImages WRITE setShowProfileImages NOTIFY changed)
    Q_PROPERTY(double avatarSize READ avatarSize WRITE setAvatarSize NOTIFY changed)
    // {heading, slots: [{key, label, symbol, custom, source}]} per icon group.
    Q_PROPERTY(QVariantList iconGroups READ iconGroups NOTIFY changed)
    // The theme Save would return, for the designed brightness.
    Q_PROPERTY(AppThemeData *previewTheme READ previewTheme CONSTANT)
    // What the Preview tab draws beyond the theme's colour roles.
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY changed)

public:
    explicit ThemeEditorModel(QObject *parent = nullptr);

    struct IconSlot {
        QString group;
        QString key;
        QString label;
        QString symbol;
    };
    static const QList<IconSlot> &iconSlots();

    // Starts editing the installed theme with this id; a new theme for an id
    // that names none (or a built-in theme, which cannot be edited).
    Q_INVOKABLE void openTheme(const QString &themeId);
    void startWith(const ThemeEditorState &state);
    const ThemeEditorState &state() const { return m_state; }

    bool editing() const { return m_state.themeId.has_value(); }
    QString title() const;
    QString name() const { return m_state.name; }
    void setName(const QString &value);
    QString description() const { return m_state.description; }
    void setDescription(const QString &value);
    QString author() const { return m_state.author; }
    void setAuthor(const QString &value);
    bool designDark() const { return m_state.designDark; }
    void setDesignDark(bool value);
    QColor seedColor() const { return QColor::fromRgba(m_state.seedColor); }
    QVariantList colorRows() const;
    QVariantList gradient() const;
    bool canAddGradient() const { return m_state.gradient.size() < ThemeEditorState::kMaxGradientColors; }
    QString bubbleStyle() const;
    void setBubbleStyle(const QString &style);
    static QVariantList bubbleStyles();
    QString fontFamily() const { return m_state.fontFamily.value_or(QString()); }
    void setFontFamily(const QString &family);
    static QVariantList fontChoices();
    bool showProfileImages() const { return m_state.showProfileImages; }
    void setShowProfileImages(bool value);
    double avatarSize() const { return m_state.avatarSize; }
    void setAvatarSize(double value);
    QVariantList iconGroups() const;
    AppThemeData *previewTheme() const { return m_previewTheme; }
    QVariantMap preview() const;

    // The colour a row's dialog opens on: the row's colour, #673AB7 for auto.
    Q_INVOKABLE QColor dialogColorFor(const QString &key) const;
    // Sets a colour row ("seed", "userBubble", "userBubbleText",
    // "assistantBubble", "assistantBubbleText", "scaffold", "listTile").
    Q_INVOKABLE void setColor(const QString &key, const QColor &color);
    // Appends the seed colour while fewer than five are listed.
    Q_INVOKABLE void addGradientColor();
    Q_INVOKABLE void setGradientColor(int index, const QColor &color);
    Q_INVOKABLE void removeGradientColor(int index);

    // Copies the picked image into theme_icons/<theme folder>/<key>.<ext> and
    // makes it the slot's icon. False (nothing changes) when the file is no
    // image or cannot be copied.
    Q_INVOKABLE bool pickIcon(const QString &key, const QUrl &file);
    // Drops the slot's custom icon; the image file stays.
    Q_INVOKABLE void clearIcon(const QString &key);

    // Checks the texts; on success builds the theme (result()) and emits saved().
    Q_INVOKABLE bool save();
    const AppTheme &result() const { return m_result; }
    // The theme of the current state, as Save would build it now.
    AppTheme buildPreviewTheme() const;

Q_SIGNALS:
    void changed();
    void message(const QString &text);
    void saved();

private:
    void update();

    ThemeEditorState m_state;
    AppTheme m_result;
    AppThemeData *m_previewTheme;
};

#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The folder dialog's state: the name, colour or cover image, the palette with
// the colours added in this dialog, and the colour text it hands back on save.
// It stores nothing itself.
class FolderDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool createMode READ createMode NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool imageMode READ imageMode WRITE setImageMode NOTIFY changed)
    Q_PROPERTY(QString selectedColor READ selectedColor NOTIFY changed)
    Q_PROPERTY(QString coverImagePath READ coverImagePath NOTIFY changed)
    Q_PROPERTY(QString coverImageUrl READ coverImageUrl NOTIFY changed)
    Q_PROPERTY(QStringList allColors READ allColors NOTIFY changed)
    Q_PROPERTY(QString previewColor READ previewColor NOTIFY changed)
public:
    static inline const QString kDefaultColor = QStringLiteral("#FF6B6B");
    static const QStringList &palette();

    explicit FolderDialogModel(QObject *parent = nullptr);

    // Starts the dialog for a new folder (empty id) or for an existing one.
    Q_INVOKABLE void begin(const QString &folderId, const QString &name, const QString &colorText);

    bool createMode() const { return m_folderId.isEmpty(); }
    QString folderId() const { return m_folderId; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    bool imageMode() const { return m_imageMode; }
    void setImageMode(bool image);
    QString selectedColor() const { return m_selectedColor; }
    QString coverImagePath() const { return m_coverImagePath; }
    QString coverImageUrl() const;
    QStringList allColors() const;
    QString previewColor() const;

    Q_INVOKABLE void selectColor(const QString &colorText);
    // A colour from the custom picker: selected, and added unless already shown.
    Q_INVOKABLE void pickCustomColor(const QColor &color);
    // An image chosen from the user's files: copied into the documents folder
    // and kept as a path relative to it. False when it could not be copied.
    Q_INVOKABLE bool pickImageFile(const QUrl &file);
    Q_INVOKABLE void removeImage();
    // The colour text the folder gets: "img:" and the cover, or the colour.
    Q_INVOKABLE QString colorText() const;
    // Emits saved(name, colour text) unless the trimmed name is empty.
    Q_INVOKABLE bool save();

    // The custom picker's starting hue (0..360), saturation and lightness (0..1),
    // limited as the picker starts them.
    Q_INVOKABLE QVariantList pickerStart() const;

Q_SIGNALS:
    void changed();
    void saved(const QString &folderId, const QString &name, const QString &colorText);

private:
    QString m_folderId;
    QString m_name;
    bool m_imageMode = false;
    QString m_selectedColor = kDefaultColor;
    QString m_coverImagePath;
    QStringList m_customColors;
};

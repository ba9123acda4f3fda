#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The pictures and videos made for one message, as the display under it shows
// them: each stored path re-anchored in the generated-images folder when its file
// lies there, with whether the file exists and whether it is a video.
class GeneratedImageDisplayModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QStringList paths READ paths WRITE setPaths NOTIFY changed)
    // [{path, source, tile, exists, video}] in the stored order; `source` is a
    // file URL, `tile` the address of the picture at its tile's size.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)

public:
    explicit GeneratedImageDisplayModel(QObject *parent = nullptr);

    QStringList paths() const { return m_paths; }
    void setPaths(const QStringList &paths);
    QVariantList items() const { return m_items; }

    // A stored path, or the file of the same name in `folder` when that exists.
    static QString resolvePath(const QString &stored, const QString &folder);

Q_SIGNALS:
    void changed();

private:
    QStringList m_paths;
    QVariantList m_items;
};

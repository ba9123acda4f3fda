/*
 * Turns a message's stored picture and video paths into the item maps that QML shows. setPaths()
 * rebuilds the whole list through resolvePath(), so whether a file exists is settled when the
 * paths are set, not when items is read.
 */
#include "screens/chat/GeneratedImageDisplayModel.h"

#include "screens/chat/PictureTileProvider.h"
#include "services/composer/FilePickerHelper.h"
#include "services/storage/AppPaths.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

GeneratedImageDisplayModel::GeneratedImageDisplayModel(QObject *parent) : QObject(parent) {}

QString GeneratedImageDisplayModel::resolvePath(const QString &stored, const QString &folder)
{
    // Stored paths may come from another install (sync, import): only the file name counts.
    const QString name = stored.mid(stored.lastIndexOf(u'/') + 1);
    // Such a name points at no file: joined to the folder it would mean the folder itself or its
    // parent.
    if (name.isEmpty() || name == u"."_s || name == u".."_s) return stored;
    const QString local = folder + u'/' + name;
    return QFileInfo(local).isFile() ? local : stored;
}

void GeneratedImageDisplayModel::setPaths(const QStringList &paths)
{
    if (paths == m_paths && !(paths.isEmpty() && !m_items.isEmpty())) return;
    m_paths = paths;
    m_items.clear();
    // The tile provider is installed before changed() goes out, since views may load the tile
    // addresses at once. qmlEngine() is null for an object created outside QML.
    if (QQmlEngine *engine = qmlEngine(this)) PictureTileProvider::installOn(engine);
    const QString folder = paths.isEmpty() ? QString() : AppPaths::generatedImagesDir();
    for (const QString &stored : paths) {
        const QString path = resolvePath(stored, folder);
        const QFileInfo info(path);
        m_items.append(QVariantMap{{u"path"_s, path},
                                   {u"source"_s, QUrl::fromLocalFile(info.absoluteFilePath())},
                                   {u"tile"_s, PictureTileProvider::urlFor(info.absoluteFilePath())},
                                   {u"exists"_s, info.isFile()},
                                   {u"video"_s, isVideoFilePath(path)}});
    }
    Q_EMIT changed();
}

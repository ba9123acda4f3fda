#include "widgets/FileBrowserModel.h"

#include "l10n/AppLocalizations.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace
{

QLocale appLocale()
{
    return QLocale(AppLocalizations::instance().localeName());
}

// Names in the order a person reads them: without regard to case, and runs of
// digits by their value ("folder9" before "folder10"), in any locale.
bool browserNameBefore(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Leading zeros aside, a longer run is the larger number.
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            if (da.size() != db.size()) return da.size() < db.size();
            if (const int c = da.compare(db); c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded(), cb = b.at(j).toCaseFolded();
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;
}

QString &rememberedBrowserFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QUrl FileBrowserModel::rememberedFolder()
{
    const QString &folder = rememberedBrowserFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return {};
    return QUrl::fromLocalFile(folder);
}

void FileBrowserModel::rememberFolder(const QUrl &folder)
{
    if (!folder.isLocalFile()) return;
    const QFileInfo info(folder.toLocalFile());
    rememberedBrowserFolder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

FileBrowserModel::FileBrowserModel(QObject *parent) : QAbstractListModel(parent), m_folder(QDir::homePath())
{
    list();
}

int FileBrowserModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FileBrowserModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size()) return {};
    const QFileInfo &entry = m_entries.at(index.row());
    switch (role) {
    case NameRole:
        return entry.fileName();
    case UrlRole:
        return QUrl::fromLocalFile(entry.absoluteFilePath());
    case IsFolderRole:
        return entry.isDir();
    // Sizes and dates as the app's language writes them, not the system's.
    case SizeTextRole:
        return entry.isDir() ? QString() : appLocale().formattedDataSize(entry.size());
    case ModifiedTextRole:
        return appLocale().toString(entry.lastModified(), QLocale::ShortFormat);
    default:
        return {};
    }
}

QHash<int, QByteArray> FileBrowserModel::roleNames() const
{
    return {{NameRole, "fileName"},
            {UrlRole, "fileUrl"},
            {IsFolderRole, "isFolder"},
            {SizeTextRole, "sizeText"},
            {ModifiedTextRole, "modifiedText"}};
}

void FileBrowserModel::setFolder(const QUrl &folder)
{
    QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    // A file, or a file that is still to be written, stands for its folder.
    if (!path.isEmpty() && !QFileInfo(path).isDir()) path = QFileInfo(path).absolutePath();
    if (path.isEmpty() || !QFileInfo(path).isDir()) path = QDir::homePath();
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (path == m_folder) return;
    m_folder = path;
    Q_EMIT folderChanged();
    list();
}

void FileBrowserModel::setNameFilters(const QStringList &filters)
{
    if (filters == m_nameFilters) return;
    m_nameFilters = filters;
    m_filterIndex = 0;
    Q_EMIT nameFiltersChanged();
    Q_EMIT filterIndexChanged();
    list();
}

void FileBrowserModel::setFilterIndex(int index)
{
    index = std::clamp(index, 0, std::max(0, int(m_nameFilters.size()) - 1));
    if (index == m_filterIndex) return;
    m_filterIndex = index;
    Q_EMIT filterIndexChanged();
    list();
}

void FileBrowserModel::setFoldersOnly(bool only)
{
    if (only == m_foldersOnly) return;
    m_foldersOnly = only;
    Q_EMIT foldersOnlyChanged();
    list();
}

QVariantList FileBrowserModel::crumbs() const
{
    QVariantList out;
    QDir dir(m_folder);
    QStringList names;
    QList<QUrl> urls;
    while (true) {
        const QString path = dir.absolutePath();
        names.prepend(dir.isRoot() ? QStringLiteral("/") : dir.dirName());
        urls.prepend(QUrl::fromLocalFile(path));
        if (dir.isRoot() || !dir.cdUp()) break;
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("name"), names.at(i)}, {QStringLiteral("url"), urls.at(i)}});
    return out;
}

void FileBrowserModel::goUp()
{
    QDir dir(m_folder);
    if (dir.cdUp()) setFolder(QUrl::fromLocalFile(dir.absolutePath()));
}

void FileBrowserModel::goHome()
{
    setFolder(QUrl::fromLocalFile(QDir::homePath()));
}

void FileBrowserModel::refresh()
{
    list();
}

QUrl FileBrowserModel::urlFor(const QString &name) const
{
    return QUrl::fromLocalFile(QDir(m_folder).filePath(name));
}

int FileBrowserModel::indexOfName(const QString &name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).fileName() == name) return int(i);
    return -1;
}

bool FileBrowserModel::isFolder(const QUrl &url)
{
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
}

bool FileBrowserModel::exists(const QUrl &url)
{
    return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

QString FileBrowserModel::fileNameOf(const QUrl &url)
{
    return url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.fileName();
}

QString FileBrowserModel::nameProblem(const QString &name)
{
    if (name.trimmed().isEmpty()) return QStringLiteral("empty");
    if (name.contains(u'/') || name.contains(QChar(0))) return QStringLiteral("slash");
    if (name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("dots");
    return {};
}

QStringList FileBrowserModel::patternsOf(const QString &filter)
{
    static const QRegularExpression inBrackets(QStringLiteral(R"(\(([^)]*)\))"));
    const QRegularExpressionMatch match = inBrackets.match(filter);
    const QString patterns = match.hasMatch() ? match.captured(1) : filter;
    QStringList out = patterns.split(u' ', Qt::SkipEmptyParts);
    if (out.isEmpty()) out << QStringLiteral("*");
    return out;
}

void FileBrowserModel::list()
{
    QDir dir(m_folder);
    const bool readable = dir.isReadable();
    QList<QFileInfo> folders;
    QList<QFileInfo> files;
    if (readable) {
        const QStringList patterns =
            m_nameFilters.isEmpty() ? QStringList{QStringLiteral("*")} : patternsOf(m_nameFilters.value(m_filterIndex));
        QList<QRegularExpression> matchers;
        for (const QString &pattern : patterns)
            matchers.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                               QRegularExpression::CaseInsensitiveOption));
        const QFileInfoList all = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo &entry : all) {
            if (entry.isDir()) {
                folders.append(entry);
            } else if (!m_foldersOnly) {
                const QString name = entry.fileName();
                if (std::any_of(matchers.cbegin(), matchers.cend(),
                                [&](const QRegularExpression &m) { return m.match(name).hasMatch(); }))
                    files.append(entry);
            }
        }
        const auto byName = [](const QFileInfo &a, const QFileInfo &b) {
            return browserNameBefore(a.fileName(), b.fileName());
        };
        std::sort(folders.begin(), folders.end(), byName);
        std::sort(files.begin(), files.end(), byName);
    }
    beginResetModel();
    m_entries = folders + files;
    m_readable = readable;
    endResetModel();
    Q_EMIT listed();
}

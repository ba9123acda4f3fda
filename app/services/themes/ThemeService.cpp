/*
 * Keeps installed themes as JSON files in a local folder and exchanges them with a shared cloud
 * collection. Local reads, writes and deletions get their path from fileFor, which refuses ids
 * that are not plain names and creates the folder on the way. A download passes through the cache:
 * the document is parsed, stripped of foreign icon paths, written locally and only then counted.
 * An upload goes to a document id built from account and theme id, so repeating it updates the
 * same entry. Exceptions from cloud calls are caught inside the coroutines, and callers see an
 * empty list, no theme or false.
 */
#include "services/themes/ThemeService.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/storage/AppPaths.h"
#include "utils/JsonInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

using json = nlohmann::ordered_json;

namespace
{

const QString kThemeCollection = QStringLiteral("themes");

// The key under which one uploader's copies of one theme count as the same
// gallery entry.
QString galleryEntryKey(const json &data, const AppTheme &theme)
{
    // Without an uploader there is no owner to group by, so the theme's own id is the key. The
    // "id:" and "own:" prefixes keep the two kinds of key apart.
    const QString uploader = QString::fromStdString(data.value("uploadedBy", std::string()));
    if (uploader.isEmpty()) return QStringLiteral("id:") + theme.id;
    const auto original = data.find("originalThemeId");
    // Uploads by "u1" with originalThemeId "ocean" all give "own:u1:ocean", whatever their
    // document ids are. An entry without a string there falls back to its own id.
    const QString originalId = original != data.end() && original->is_string()
                                   ? QString::fromStdString(original->get<std::string>())
                                   : theme.id;
    return QStringLiteral("own:") + uploader + u':' + originalId;
}

// A gallery theme's icon paths name files on the uploader's machine; only
// paths inside this machine's icon folder are kept (none, in practice).
void keepLocalThemeIcons(AppTheme &theme)
{
    if (!theme.customIcons) return;
    // The trailing slash matters to the prefix test: without it a sibling folder such as
    // "theme_icons_old" would match too.
    const QString folder = QDir::cleanPath(AppPaths::documentsDir() + QStringLiteral("/theme_icons")) + u'/';
    QMap<QString, QString> kept;
    for (auto it = theme.customIcons->cbegin(); it != theme.customIcons->cend(); ++it) {
        // Cleaning comes before the comparison, so "theme_icons/../x.png" resolves to a path
        // outside the folder and is dropped. The path is kept as it was written, not in its
        // cleaned form.
        if (QDir::isAbsolutePath(*it) && QDir::cleanPath(*it).startsWith(folder)) kept.insert(it.key(), *it);
    }
    // An empty map becomes no map at all, so the theme reads as one without custom icons.
    if (kept.isEmpty())
        theme.customIcons.reset();
    else
        theme.customIcons = kept;
}

} // namespace

ThemeService::ThemeService(QString cacheFolder, CloudBackend *cloud) : m_folder(std::move(cacheFolder)), m_cloud(cloud)
{
}

ThemeService &ThemeService::instance()
{
    static ThemeService service;
    return service;
}

CloudBackend &ThemeService::cloud() const
{
    // The fallback is looked up at each call and not in the constructor, so creating a
    // ThemeService does not touch the shared back-end.
    return m_cloud ? *m_cloud : CloudBackend::instance();
}

bool ThemeService::isSignedIn() const
{
    const std::optional<QString> account = cloud().currentUserId();
    return account && !account->isEmpty();
}

QString ThemeService::cacheFolder()
{
    // The default path is worked out on first use and then remembered. The folder is ensured on
    // every call, so one deleted while the app runs comes back.
    if (m_folder.isEmpty()) m_folder = AppPaths::documentsDir() + QStringLiteral("/themes");
    QDir().mkpath(m_folder);
    return m_folder;
}

bool ThemeService::isSafeThemeId(const QString &id)
{
    // Separators are refused because fileFor pastes the id into a path: "my.theme" passes, while
    // "a/b" would name a file in another folder.
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") && !id.contains(u'/') &&
           !id.contains(u'\\') && !id.contains(QChar(0));
}

std::optional<QString> ThemeService::fileFor(const QString &id)
{
    if (!isSafeThemeId(id)) return std::nullopt;
    return cacheFolder() + u'/' + id + QStringLiteral(".json");
}

QStringList ThemeService::listCachedThemeIds()
{
    QStringList ids;
    // Hidden files are included because an id may begin with a dot, and its file would otherwise
    // be missing from the list.
    const QFileInfoList entries = QDir(cacheFolder()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().endsWith(QLatin1String(".json"))) continue;
        QString id = entry.fileName();
        id.remove(QStringLiteral(".json"));
        ids.append(id);
    }
    return ids;
}

std::optional<AppTheme> ThemeService::loadCachedTheme(const QString &id)
{
    const std::optional<QString> path = fileFor(id);
    if (!path) {
        debugPrint(QStringLiteral("ThemeService: failed to load cached theme ") + id +
                   QStringLiteral(": not a valid theme id"));
        return std::nullopt;
    }
    QFile file(*path);
    // A theme that was never cached is an ordinary answer and is not logged, unlike a file that
    // exists but cannot be read.
    if (!file.exists()) return std::nullopt;
    try {
        // Open, parse and shape failures all travel as exceptions to the one handler below, which
        // logs them and returns nothing.
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const json document = JsonInput::parse<json>(file.readAll().toStdString());
        if (!document.is_object()) throw std::runtime_error("the theme file is not a JSON object");
        return AppTheme::fromJson(document);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("ThemeService: failed to load cached theme ") + id + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void ThemeService::cacheTheme(const AppTheme &theme)
{
    const auto fail = [&](const QString &error) {
        debugPrint(QStringLiteral("ThemeService: failed to cache theme ") + theme.id + QStringLiteral(": ") + error);
    };
    const std::optional<QString> path = fileFor(theme.id);
    if (!path) return fail(QStringLiteral("not a valid theme id"));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an
    // interrupted or failed write leaves the earlier theme file whole.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    file.write(QByteArray::fromStdString(theme.toJson().dump()));
    // Commit also reports an error from the write above, which is why that result is not checked
    // separately.
    if (!file.commit()) fail(file.errorString());
}

void ThemeService::deleteCachedTheme(const QString &id)
{
    if (const std::optional<QString> path = fileFor(id)) QFile::remove(*path);
}

QCoro::Task<QList<AppTheme>> ThemeService::fetchCommunityThemes()
{
    try {
        CloudQuery query{.collection = kThemeCollection,
                         .orderBy = QStringLiteral("downloadCount"),
                         .descending = true,
                         .limit = kGalleryLimit};
        const QList<CloudDocument> documents = co_await cloud().queryDocuments(std::move(query));
        QList<AppTheme> themes;
        QSet<QString> seen;
        for (const CloudDocument &document : documents) {
            AppTheme theme = AppTheme::fromJson(document.data);
            const QString key = galleryEntryKey(document.data, theme);
            // Documents are requested by falling download count, so the copy kept for a key is its
            // most downloaded one. Duplicates are removed after the limit has been applied, so the
            // list can be shorter than kGalleryLimit.
            if (seen.contains(key)) continue;
            seen.insert(key);
            themes.append(std::move(theme));
        }
        co_return themes;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("ThemeService: failed to fetch community themes: ") + QString::fromUtf8(e.what()));
    }
    co_return QList<AppTheme>{};
}

QCoro::Task<std::optional<AppTheme>> ThemeService::downloadTheme(QString documentId)
{
    std::optional<AppTheme> theme;
    try {
        const std::optional<CloudDocument> document = co_await cloud().getDocument(kThemeCollection, documentId);
        // A document without fields is treated like an absent one, so no blank theme gets cached.
        if (!document || document->data.empty()) {
            debugPrint(QStringLiteral("ThemeService: theme ") + documentId + QStringLiteral(" not found in Firestore"));
            co_return std::nullopt;
        }
        theme = AppTheme::fromJson(document->data);
        // Must come before caching, or the uploader's icon paths would be stored in the local
        // file.
        keepLocalThemeIcons(*theme);
        // cacheTheme logs its own failures and does not throw, so the theme is still returned when
        // the disk write fails.
        cacheTheme(*theme);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("ThemeService: failed to download theme ") + documentId + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    try {
        // A separate try block keeps a failure here from discarding the theme already obtained.
        co_await cloud().incrementField(kThemeCollection, documentId, QStringLiteral("downloadCount"), 1);
    } catch (const std::exception &) {
        // The theme is installed; a lost count is not worth failing for.
    }
    co_return theme;
}

QCoro::Task<bool> ThemeService::uploadTheme(AppTheme theme)
{
    // Read once, so the document id and the uploadedBy field name the same account even if the
    // sign-in changes while the coroutine waits.
    const std::optional<QString> account = cloud().currentUserId();
    if (!account || account->isEmpty()) co_return false;
    // Account "u1" and theme "ocean" give "u1__ocean", so two users' themes with the same id do
    // not collide.
    const QString documentId = *account + QStringLiteral("__") + theme.id;
    try {
        const std::optional<CloudDocument> existing = co_await cloud().getDocument(kThemeCollection, documentId);
        if (existing) {
            // Earlier uploads of the same theme under other ids go, so the
            // gallery shows it once.
            try {
                CloudQuery query{.collection = kThemeCollection,
                                 .whereEqual = {{QStringLiteral("uploadedBy"), account->toStdString()},
                                                {QStringLiteral("originalThemeId"), theme.id.toStdString()}}};
                const QList<CloudDocument> copies = co_await cloud().queryDocuments(std::move(query));
                for (const CloudDocument &copy : copies) {
                    // The document about to be written can match the query as well and must
                    // survive it.
                    if (copy.id != documentId) co_await cloud().deleteDocument(kThemeCollection, copy.id);
                }
            } catch (const std::exception &) {
                // Clean-up only; the upload goes on.
            }
        }
        // Icon paths name files in this user's home folder: they mean nothing
        // elsewhere and would tell others where this user keeps them.
        theme.customIcons.reset();
        json data = theme.toJson();
        // The gallery entry carries the document id as its theme id; originalThemeId keeps the
        // local one, which the copy search above and galleryEntryKey rely on.
        data["id"] = documentId.toStdString();
        data["originalThemeId"] = theme.id.toStdString();
        data["uploadedBy"] = account->toStdString();
        if (existing) {
            // The local theme's count may be out of date, so a repeated upload sends none. Only a
            // first upload sets the starting count and the upload time.
            data.erase("downloadCount");
        } else {
            data["uploadedAt"] = CloudFieldValue::serverTimestamp();
            data["downloadCount"] = 0;
        }
        data["updatedAt"] = CloudFieldValue::serverTimestamp();
        co_await cloud().setDocument(kThemeCollection, documentId, std::move(data), true);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("ThemeService: failed to upload theme ") + theme.id + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

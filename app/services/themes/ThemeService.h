#pragma once

#include "models/AppTheme.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorofwd.h>

#include <optional>

class CloudBackend;

// The local theme cache (one JSON file per installed theme in the documents
// folder's "themes") and the shared gallery (the cloud collection "themes").
// No operation fails to its caller: failures become the empty result and a
// log line.
class ThemeService
{
public:
    // The cache folder (created on first use) and the cloud back-end; empty
    // and null mean the app's documents folder and CloudBackend::instance().
    explicit ThemeService(QString cacheFolder = QString(), CloudBackend *cloud = nullptr);

    static ThemeService &instance();

    // The cache lives on this machine and its files are small: read and
    // written in place.
    QStringList listCachedThemeIds();
    std::optional<AppTheme> loadCachedTheme(const QString &id);
    void cacheTheme(const AppTheme &theme);
    void deleteCachedTheme(const QString &id);

    // The gallery, most downloaded first, one copy per uploader's theme.
    QCoro::Task<QList<AppTheme>> fetchCommunityThemes();
    // Reads the gallery document, caches it and counts the download.
    QCoro::Task<std::optional<AppTheme>> downloadTheme(QString documentId);
    // False without a signed-in account or on failure.
    QCoro::Task<bool> uploadTheme(AppTheme theme);

    // Whether a cloud account (an anonymous one counts) is signed in, so an upload can go.
    bool isSignedIn() const;

    // A theme id names a file only when it is one plain file-name component.
    static bool isSafeThemeId(const QString &id);
    QString cacheFolder();

    static constexpr int kGalleryLimit = 100;

private:
    CloudBackend &cloud() const;
    // The cache file of an id, or nothing for an id that is not a safe name.
    std::optional<QString> fileFor(const QString &id);

    QString m_folder;
    CloudBackend *m_cloud;
};

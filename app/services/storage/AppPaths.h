#pragma once

#include <QString>

// The folders the application keeps its files in. On Linux they follow XDG
// through QStandardPaths; tests point everything at one temporary folder with
// setRootForTesting(). Folders are created on first use, owner-only; the
// first use of a base folder in a run also tightens what is already inside it.
class AppPaths
{
public:
    // Application data: the databases, the preferences document.
    static QString dataDir();
    // The application's own documents: picked images, attachments, generated images.
    static QString documentsDir();
    // Support files that the user does not open directly (models, voice packs, ...).
    static QString supportDir();
    static QString cacheDir();

    // The folder that holds "chat_app.db" and the other databases.
    static QString databasesDir();
    // The documents folder's "generated_images" folder.
    static QString generatedImagesDir();
    // The preferences document.
    static QString preferencesFile();

    // Every folder above below root (tests); an empty text returns to the standard places.
    static void setRootForTesting(const QString &root);
};

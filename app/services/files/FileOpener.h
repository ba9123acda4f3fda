#pragma once

#include <QString>

// What the system said when asked to open a file.
struct FileOpenResult {
    bool done = false;
    QString message{}; // the opener's explanation when not done; may be empty
};

// Opens a local file with the desktop's default application. The system
// implementation hands the file to the desktop (xdg-open); tests install their
// own so nothing is launched.
class FileOpener
{
public:
    virtual ~FileOpener() = default;

    // `mimeType` is a hint ("application/pdf"); empty lets the desktop decide.
    virtual FileOpenResult open(const QString &path, const QString &mimeType) = 0;

    static FileOpener &instance();
    // Replaces the opener until called again with nullptr (tests).
    static void setInstanceForTests(FileOpener *opener);
};

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

enum class MediaSaveOutcome { saved, cancelled, failed };

// Saving a copy of a generated picture or video where the user chooses. The
// save dialog itself is QML's; this copies to the chosen place and says how it went.
class MediaGallery : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MediaGallery(QObject *parent = nullptr);

    // No choice: cancelled. The file itself: saved without copying. Otherwise the
    // file is copied there whole (a failed copy leaves nothing behind).
    static MediaSaveOutcome save(const QString &path, const std::optional<QString> &chosenPath);

    // QML's side: "saved", "cancelled" or "failed"; an empty URL means no choice.
    Q_INVOKABLE QString saveTo(const QString &path, const QUrl &chosen) const;
    Q_INVOKABLE static bool fileExists(const QString &path);
    // The file's name, proposed in the save dialog.
    Q_INVOKABLE static QString fileName(const QString &path);
    // The snack bar after a save: "Saved", "Could not save this file." or empty.
    Q_INVOKABLE static QString outcomeMessage(const QString &outcome);
    Q_INVOKABLE static bool isVideo(const QString &path);
    Q_INVOKABLE static QUrl fileUrl(const QString &path);
    // The folder the save dialog opens in.
    Q_INVOKABLE static QUrl defaultFolder();
};

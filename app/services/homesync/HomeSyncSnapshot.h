#pragma once

#include "models/ChatFolder.h"
#include "services/homesync/HomeSyncConversation.h"
#include "services/homesync/HomeSyncFile.h"
#include "services/homesync/HomeSyncPersona.h"
#include "services/homesync/HomeSyncPersonaInfo.h"
#include "services/homesync/HomeSyncTombstone.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Conversation id -> manifest entry ("<ms>|<folder>|<title>#<fingerprint>").
// Entries are only ever compared for equality.
using HomeSyncManifest = QHash<QString, QString>;

// Everything one home-sync exchange carries, in either direction: the body of
// a device's request to the host's sync route and of the host's answer.
struct HomeSyncSnapshot {
    QList<ChatFolder> folders{};
    QList<HomeSyncConversation> conversations{};
    QList<HomeSyncTombstone> deletedConversations{};
    QList<HomeSyncTombstone> deletedFolders{};
    QList<HomeSyncPersonaInfo> personaCatalog{};
    QList<HomeSyncPersona> personas{};
    QStringList syncPersonaIds{};
    bool personasEnabled = false;
    std::optional<Timestamp> personasUpdatedAt{};
    std::optional<HomeSyncManifest> known{};
    QList<HomeSyncTombstone> deletedPersonas{};
    QList<HomeSyncTombstone> deletedMemories{}; // ids are memory keys
    QList<HomeSyncFile> files{};
    QStringList wantFiles{};
    QStringList unavailableFiles{};
    bool fileSync = false;

    // Keys in the wire order; optional keys only when set or not empty.
    nlohmann::ordered_json toJson() const;
    // Lenient where a peer's slip costs nothing (lists of the wrong kind read as
    // empty, stray elements are dropped), strict where a record would be read
    // wrongly: throws JsonFormatError then, and nothing of it may be applied.
    static HomeSyncSnapshot fromJson(const nlohmann::ordered_json &json);

    // A copy with these conversations, no "known" and no file lists.
    HomeSyncSnapshot withConversations(QList<HomeSyncConversation> list) const;
    struct FileChanges {
        bool fileSync = true;
        QList<HomeSyncFile> files{};
        QStringList unavailableFiles{};
        QStringList wantFiles{};
    };
    // A copy with the four file fields replaced.
    HomeSyncSnapshot withFiles(FileChanges changes) const;
};

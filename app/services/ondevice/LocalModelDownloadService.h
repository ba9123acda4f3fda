#pragma once

#include "models/LocalModelEntry.h"

#include <QList>

// The store of installed on-device models. Only the narrow seam its readers
// need exists so far: the download engine is not built, so nothing is ready.
class LocalModelDownloadService
{
public:
    static LocalModelDownloadService &instance();

    // The models that are downloaded and can run.
    QList<LocalModelEntry> readyEntries() const { return m_ready; }
    void setReadyEntriesForTests(QList<LocalModelEntry> entries) { m_ready = std::move(entries); }

private:
    LocalModelDownloadService() = default;
    QList<LocalModelEntry> m_ready;
};

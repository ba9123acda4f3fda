#pragma once

#include "services/ondevice/models/HuggingFaceHubService.h"

#include <QString>

// Who receives a choice made in the model hub download sheet.
enum class HuggingFaceDownloadTarget { onDevice, lmStudio };

// The file the user chose in the model hub download sheet. A split model's
// file stands for all its parts (HfGgufFile::partPaths), which the on-device
// store downloads together.
struct HuggingFaceDownloadSelection {
    QString repo;
    HfGgufFile file;
    // True only for LM Studio text that is not a hub repository: `repo` is then LM Studio's own model id.
    bool isPastedReference = false;

    QString repoUrl() const { return HuggingFaceHubService::repoUrl(repo); }
    QString onDeviceRef() const { return HuggingFaceHubService::downloadRef(repo, file); }
};

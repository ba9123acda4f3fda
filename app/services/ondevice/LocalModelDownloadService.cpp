#include "services/ondevice/LocalModelDownloadService.h"

LocalModelDownloadService &LocalModelDownloadService::instance()
{
    static LocalModelDownloadService service;
    return service;
}

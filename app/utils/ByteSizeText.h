#pragma once

#include <QString>

// "512 B", "3 KB", "2.5 MB", "12 MB": a size as failure texts quote it.
QString formatBytes(qint64 bytes);

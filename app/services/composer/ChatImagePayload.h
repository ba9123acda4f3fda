#pragma once

#include <QString>

// Image attachment helpers of the composer used by failure texts.
namespace ChatImagePayload {

// "512 B", "3 KB", "2.5 MB", "12 MB".
QString formatBytes(qint64 bytes);

} // namespace ChatImagePayload

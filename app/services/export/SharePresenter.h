#pragma once

#include <QRectF>
#include <QString>

#include <qcoro/qcorotask.h>

// What became of a file handed to the user: taken (saved where the user chose)
// or dismissed (the dialog was cancelled).
struct ShareResult {
    enum class Status { success, dismissed };
    Status status = Status::success;
    bool operator==(const ShareResult &) const = default;
};

// Hands one written file to the user. This platform has no share sheet: the
// implementation asks where to save a copy. Failures are thrown.
class SharePresenter
{
public:
    virtual ~SharePresenter() = default;
    virtual QCoro::Task<ShareResult> shareFile(QString path, QString mimeType, QString subject, QRectF origin) = 0;
};

#pragma once

#include "models/FileAttachment.h"

#include <QList>
#include <QString>

#include <optional>

// The text of attached files in a message for an on-device model, within a
// character budget that fits the model's small context.
class OnDeviceAttachments
{
public:
    OnDeviceAttachments() = delete;

    static int attachmentCharBudget();
    static QString withFileText(const QString &text, const std::optional<QList<FileAttachment>> &attachments,
                                int budget);
};

/*
 * Appends the text of attached files to a message, in list order, until a character budget runs
 * out. The budget is passed in rather than fetched, and it covers only file text, not the typed
 * message, file names or notes.
 */
#include "services/composer/OnDeviceAttachments.h"

#include <algorithm>
#include <cmath>

int OnDeviceAttachments::attachmentCharBudget()
{
    // The constant rounds to 14746, which already lies inside the clamp's range.
    return std::clamp(static_cast<int>(std::lround(14745.6)), 2000, 24000);
}

QString OnDeviceAttachments::withFileText(const QString &text, const std::optional<QList<FileAttachment>> &attachments,
                                          int budget)
{
    if (!attachments || attachments->isEmpty()) return text;
    QString out = text.trimmed();
    if (!out.isEmpty()) out += QLatin1Char('\n');
    int left = budget;
    for (const FileAttachment &a : *attachments) {
        // With a budget of 100 and files of 80, 50 and 10 characters, the first fits, the second
        // keeps 20 with a note of 30 cut, and the third is replaced by this notice.
        if (left <= 0) {
            out += QStringLiteral("\n\n[Additional attached files were omitted — context limit reached.]");
            break;
        }
        QString body = a.extractedText.value_or(QString()).trimmed();
        if (body.isEmpty()) {
            // The note of a file without text costs nothing from the budget.
            body = QStringLiteral("(No extractable text — this may be a scanned or image-only PDF.)");
        } else if (body.size() > left) {
            const qsizetype cut = body.size() - left;
            body = body.left(left) +
                   QStringLiteral("\n\n[…truncated %1 characters to fit the on-device context window…]").arg(cut);
            left = 0;
        } else {
            left -= static_cast<int>(body.size());
        }
        out += QStringLiteral("\nAttached file: ") + a.fileName + QStringLiteral("\n---\n") + body +
               QStringLiteral("\n---\n");
    }
    return out.trimmed();
}

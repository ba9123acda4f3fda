#include "services/composer/PdfTextReader.h"

#include "services/composer/lazy/PdfTextModule.h"
#include "utils/LazyModule.h"

#include <QDebug>

QString PdfTextReader::extract(const QByteArray &bytes, qsizetype maxChars)
{
    QString why;
    const auto *module = ModuleLoader::shared().interface<PdfTextModule>(&why);
    if (!module) {
        // The user sees the sentence of an unreadable document; the log says why.
        qWarning().noquote() << "PDF text:" << why;
        return QStringLiteral("PDF file attached (text could not be extracted — open the file to view it).");
    }
    return module->extract(bytes, maxChars);
}

#pragma once

#include "services/export/GlyphCoverage.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// The three fonts of the PDF export and what they cover, read once per process
// from the App's resources. A failed load leaves nothing behind, so the next
// export tries again.
struct PdfFontData {
    QByteArray regular;
    QByteArray bold;
    QByteArray mono;
    GlyphCoverage textCoverage; // covered by both the regular and the bold face
    GlyphCoverage monoCoverage;
    // The families the faces were registered under (QFontDatabase).
    QString textFamily;
    QString monoFamily;

    // Off the calling thread; concurrent callers share one load.
    static QCoro::Task<std::shared_ptr<const PdfFontData>> load();
    // Blocking form of load(); throws std::runtime_error naming the file that failed.
    static std::shared_ptr<const PdfFontData> loadBlocking();
    // Where the faces are read from (tests point it elsewhere; empty: the resources).
    static void setFontDirForTesting(const QString &dir);
};

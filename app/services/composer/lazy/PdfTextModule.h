#pragma once

#include <QByteArray>
#include <QString>

// The poppler side of PdfTextReader, in the module libparvel-pdf.so so that
// only a process that reads a PDF maps poppler.
class PdfTextModule
{
public:
    // The module's file (libparvel-pdf.so) and its entry,
    // extern "C" const PdfTextModule *parvelPdfTextModule();
    static constexpr char kModuleName[] = "parvel-pdf";
    static constexpr char kModuleEntry[] = "parvelPdfTextModule";

    // What PdfTextReader::extract returns.
    virtual QString extract(const QByteArray &bytes, qsizetype maxChars) const = 0;

protected:
    ~PdfTextModule() = default;
};

#pragma once

#include <QByteArray>
#include <QString>

// The poppler side of PdfTextReader, in the module libparvel-pdf.so so that
// only a process that reads a PDF maps poppler.
class PdfTextModule
{
public:
    // What PdfTextReader::extract returns.
    virtual QString extract(const QByteArray &bytes, qsizetype maxChars) const = 0;

protected:
    ~PdfTextModule() = default;
};

namespace PdfTextModuleFile
{
inline constexpr char kName[] = "parvel-pdf";
// extern "C" const PdfTextModule *parvelPdfTextModule();
inline constexpr char kEntry[] = "parvelPdfTextModule";
} // namespace PdfTextModuleFile

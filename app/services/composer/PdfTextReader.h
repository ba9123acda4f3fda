#pragma once

#include <QByteArray>
#include <QString>

// Plain text of a PDF through poppler-cpp, which comes with the module
// libparvel-pdf.so, loaded on the first call. Blocking; run it off the UI thread.
class PdfTextReader
{
public:
    PdfTextReader() = delete;

    // The document's text for a model: "PDF Content:", the rule line and the
    // pages' text, or one of the "PDF file attached (...)" sentences when the
    // document is unreadable, locked, has no pages or no text. Pages are read
    // only until their text passes `maxChars` (the caller cuts the rest), so a
    // document of many pages costs no more than the text that is kept.
    static QString extract(const QByteArray &bytes, qsizetype maxChars = -1);
};

/*
 * Turns the bytes of a PDF into plain text through poppler and hands that function out as a module
 * with one C entry point. A caller looks up the entry, gets a shared module object and calls its
 * extract method, which loads the document, joins the page texts and puts a heading on top.
 * Failures come back as readable sentences in place of the text, so the caller has no error value
 * to check.
 */
#include "services/composer/lazy/PdfTextModule.h"
#include "utils/ModuleEntry.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace
{

const QString kPdfRuleLine = QString(40, QLatin1Char('-'));

QString pdfUstringToQString(const poppler::ustring &text)
{
    // The vector carries no terminating zero, so its length is passed along.
    const std::vector<char> utf8 = text.to_utf8();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// poppler writes parse errors of damaged files to stderr; the placeholder
// sentence already tells the user.
void silencePopplerOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string &, void *) {}, nullptr); });
}

QString extractText(const QByteArray &bytes, qsizetype maxChars)
{
    silencePopplerOnce();
    // poppler reads from the buffer without copying it; `bytes` outlives the document.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!document) {
        return QStringLiteral("PDF file attached (text could not be extracted — open the file to view it).");
    }
    if (document->is_locked()) {
        return QStringLiteral("PDF file attached (the file is password-protected — open it externally to view it).");
    }
    const int pageCount = document->pages();
    if (pageCount < 1) return QStringLiteral("PDF file attached (no pages found).");

    QStringList pages;
    qsizetype chars = 0;
    for (int i = 0; i < pageCount; ++i) {
        // Checked before a page is read, so the result may run past maxChars by up to a page. With
        // a limit of 1000 and pages of 600 characters, the count is 601 after page one and 1202
        // after page two, and page three is skipped. A negative limit reads the whole document.
        if (maxChars >= 0 && chars > maxChars) break;
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) continue;
        pages.append(pdfUstringToQString(page->text(poppler::rectf(), poppler::page::physical_layout)));
        chars += pages.last().size() + 1;
    }
    const QString all = pages.join(QLatin1Char('\n')).trimmed();
    if (all.isEmpty()) {
        return QStringLiteral("PDF file attached (no extractable text found - may contain images only).");
    }
    return QStringLiteral("PDF Content:\n") + kPdfRuleLine + QLatin1Char('\n') + all;
}

class PopplerPdfTextModule final : public PdfTextModule
{
public:
    QString extract(const QByteArray &bytes, qsizetype maxChars) const override { return extractText(bytes, maxChars); }
};

} // namespace

extern "C" PARVEL_MODULE_ENTRY const PdfTextModule *parvelPdfTextModule()
{
    // The module keeps ownership; callers get a pointer they must not delete.
    static const PopplerPdfTextModule module;
    return &module;
}

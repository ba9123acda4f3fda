/*
 * Loads the three PDF fonts, works out which characters they cover, registers them with Qt and
 * shares the result through a cache. load runs loadBlocking on the thread pool, and one mutex
 * guards both the cache and the font directory.
 */
#include "services/export/PdfFontData.h"

#include "services/export/ExportWorker.h"

#include <QFile>
#include <QFontDatabase>
#include <QMutex>
#include <QMutexLocker>

#include <stdexcept>

namespace
{

QMutex &pdfFontMutex()
{
    static QMutex mutex;
    return mutex;
}

// Call this and pdfFontDir only with the mutex held; both hand out references to shared state.
std::shared_ptr<const PdfFontData> &pdfFontCache()
{
    static std::shared_ptr<const PdfFontData> cache;
    return cache;
}

QString &pdfFontDir()
{
    static QString dir;
    return dir;
}

QByteArray readPdfFont(const QString &dir, const char *name)
{
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read the font " + std::string(name) + ": " + file.errorString().toStdString());
    return file.readAll();
}

QString registerPdfFont(const QByteArray &bytes, const char *name)
{
    // Qt gives -1 for data it cannot use as a font; that and an empty family list end in the same
    // error.
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) throw std::runtime_error("Cannot load the font " + std::string(name));
    return families.first();
}

} // namespace

void PdfFontData::setFontDirForTesting(const QString &dir)
{
    QMutexLocker lock(&pdfFontMutex());
    pdfFontDir() = dir;
    // Without this the next load would return the fonts of the previous directory. Holders of the
    // old data keep it through their shared pointer.
    pdfFontCache().reset();
}

std::shared_ptr<const PdfFontData> PdfFontData::loadBlocking()
{
    // Held for the whole load, so a second caller waits and then finds the cache filled instead of
    // registering the fonts again.
    QMutexLocker lock(&pdfFontMutex());
    if (pdfFontCache()) return pdfFontCache();
    const QString dir = pdfFontDir().isEmpty() ? QStringLiteral(":/parvel/pdf-fonts") : pdfFontDir();
    auto data = std::make_shared<PdfFontData>();
    data->regular = readPdfFont(dir, "NotoSans-Regular.ttf");
    data->bold = readPdfFont(dir, "NotoSans-Bold.ttf");
    data->mono = readPdfFont(dir, "NotoSansMono-Regular.ttf");
    // Only characters in both faces count, so the same cleaned text can be set in regular or bold.
    data->textCoverage = GlyphCoverage::fromTrueType(data->regular).intersect(GlyphCoverage::fromTrueType(data->bold));
    data->monoCoverage = GlyphCoverage::fromTrueType(data->mono);
    data->textFamily = registerPdfFont(data->regular, "NotoSans-Regular.ttf");
    // The family name is taken from the regular face; this call registers the bold one and throws
    // if that fails.
    registerPdfFont(data->bold, "NotoSans-Bold.ttf");
    data->monoFamily = registerPdfFont(data->mono, "NotoSansMono-Regular.ttf");
    // Stored last, after the steps that can throw, so the cache never holds a half-filled record.
    pdfFontCache() = data;
    return data;
}

QCoro::Task<std::shared_ptr<const PdfFontData>> PdfFontData::load()
{
    std::function<std::shared_ptr<const PdfFontData>()> work = [] { return loadBlocking(); };
    co_return co_await runExportWork(std::move(work));
}

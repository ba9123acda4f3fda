/*
 * Lays one chat out as an A4 PDF and returns the bytes. Fonts are loaded and picture paths
 * resolved first, then a pool job does the drawing from its own copies. The drawing runs from top
 * to bottom through a PdfFlow, whose `y` is the shared position: the helpers here read it to
 * decide on page breaks and add to it for gaps. Text from the chat is reduced to what the chosen
 * font covers before it is drawn.
 */
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/export/ExportService.h"
#include "services/export/ExportText.h"
#include "services/export/ExportWorker.h"
#include "services/export/PdfFlow.h"
#include "services/export/PdfFontData.h"
#include "services/export/PdfText.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <memory>
#include <optional>
#include <stdexcept>

namespace
{

// Picture entries that name files, resolved before the layout starts: only files
// inside the App's own documents folder count. A path from sync, a restored
// backup or an import that leads elsewhere is skipped like a missing file, so no
// other local file can end up in a shared PDF.
using ResolvedPictures = QHash<QString, std::optional<QString>>;

// A leading slash marks a local path, even if "://" occurs later in it.
bool isRemotePicture(const QString &entry)
{
    return !entry.startsWith(u'/') && entry.contains(u"://");
}

// Maps each local entry to its file, or to nothing when it cannot be used. Data URLs and remote
// entries are left out, since loadPicture recognises them by itself. An entry used by several
// messages is looked up once.
ResolvedPictures resolvePictureFiles(const QList<ChatMessage> &messages)
{
    ResolvedPictures resolved;
    for (const ChatMessage &message : messages) {
        if (!message.imageUrls || !isExportableMessage(message)) continue;
        for (const QString &entry : *message.imageUrls) {
            if (entry.startsWith(u"data:image") || isRemotePicture(entry) || resolved.contains(entry)) continue;
            std::optional<QString> file = ImagePickerHelper::resolveImagePath(entry);
            // A file missing now is skipped silently later; one that vanishes after this check
            // fails to open and gets the "unable to load" line instead.
            if (file && !QFile::exists(*file)) file.reset();
            resolved.insert(entry, file);
        }
    }
    return resolved;
}

// Makes the fonts for one document from the two loaded families, so that all text goes through the
// same no-merging setting.
struct PdfFonts {
    QFont face(double size, bool bold) const
    {
        QFont font(family);
        font.setPointSizeF(size);
        font.setBold(bold);
        // Never a system font for a character the Noto faces lack.
        font.setStyleStrategy(QFont::NoFontMerging);
        return font;
    }
    QFont code() const
    {
        QFont font(monoFamily);
        font.setPointSizeF(8.5);
        font.setStyleStrategy(QFont::NoFontMerging);
        return font;
    }
    QString family;
    QString monoFamily;
};

const QColor kGray(0x80, 0x80, 0x80);
const QColor kDarkGray(0xA9, 0xA9, 0xA9);

// Nothing when the entry is to be skipped without a trace; a null image when
// it could not be read or decoded.
std::optional<QImage> loadPicture(const QString &entry, const ResolvedPictures &files)
{
    if (entry.startsWith(u"data:image")) {
        // The data follows the last comma. Without a comma lastIndexOf gives -1 and the whole
        // entry is decoded, which fails at the colon of "data:" and ends as a null image.
        const QByteArray encoded = entry.mid(entry.lastIndexOf(u',') + 1).toLatin1();
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) return QImage();
        return QImage::fromData(decoded.decoded);
    }
    if (isRemotePicture(entry)) return std::nullopt;
    // An entry that is not in the map yields an empty optional, the same as one resolved to
    // nothing.
    const std::optional<QString> file = files.value(entry);
    if (!file) return std::nullopt;
    QFile in(*file);
    // The size is checked before reading, so an oversized file never gets into memory; it shows
    // the placeholder line.
    if (!in.open(QIODevice::ReadOnly) || in.size() > ImagePickerHelper::kMaxImageBytes) return QImage();
    return QImage::fromData(in.readAll());
}

// Pictures are only shrunk, never enlarged, and keep their proportions. With a maxWidth of 475, a
// picture of 950 x 600 first becomes 475 x 300; that is still over 200 high, so it ends at about
// 317 x 200.
void drawPictures(PdfFlow &flow, const ChatMessage &message, const ResolvedPictures &files, const PdfFonts &fonts)
{
    if (!message.imageUrls) return;
    for (const QString &entry : *message.imageUrls) {
        const std::optional<QImage> picture = loadPicture(entry, files);
        if (!picture) continue;
        if (picture->isNull()) {
            flow.text(QStringLiteral("[Image attachment - unable to load]"), fonts.face(9, false), 4, kGray, 10);
            continue;
        }
        double w = picture->width();
        double h = picture->height();
        const double maxWidth = flow.width() - 20;
        if (w > maxWidth) {
            // The height needs the old width, so it is computed before `w` is overwritten; the
            // height limit below has the same order.
            h = h * maxWidth / w;
            w = maxWidth;
        }
        if (h > 200) {
            w = w * 200 / h;
            h = 200;
        }
        // A picture is not split: if it and its gap of 10 do not fit, it moves to a new page.
        if (flow.y + h + 10 > flow.height()) flow.newPage();
        flow.image(*picture, w, h);
        flow.y += h + 10;
    }
}

// Reads the content line by line with one piece of state, whether a code fence is open. Block
// marks count only at the start of the untrimmed line, while fences may be indented. The order of
// the heading tests does not matter, because each needs a space right after its marks: "### x"
// does not start with "## ".
void drawBody(PdfFlow &flow, const QString &content, const PdfFontData &data, const PdfFonts &fonts)
{
    // Matches "12. text" but not "12.text"; the number is kept in the drawn line.
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\. "));
    const QFont body = fonts.face(10, false);
    const auto draw = [&](const QString &text, const QFont &font, double indent) {
        flow.text(sanitizeForPdfFont(text, data.textCoverage), font, 4, Qt::black, indent);
    };
    bool inCode = false;
    QStringList codeLines;
    // Draws the collected lines as one block and empties the list for the next fence. A block
    // without lines, or with nothing left after sanitizing, draws nothing.
    const auto flushCode = [&] {
        const QString code = sanitizeForPdfFont(codeLines.join(u'\n'), data.monoCoverage);
        if (!codeLines.isEmpty() && !code.isEmpty()) flow.code(code, fonts.code());
        codeLines.clear();
    };
    for (const QString &line : content.split(u'\n')) {
        const QString trimmed = line.trimmed();
        // Comes before the other tests, so headings, lists and blank lines inside a fence remain
        // code, with their indentation and marks intact.
        if (inCode) {
            if (trimmed.startsWith(u"```")) {
                flushCode();
                inCode = false;
            } else {
                codeLines.append(line);
            }
            continue;
        }
        if (trimmed.startsWith(u"```")) {
            // The rest of the opening line, such as a language name, is not drawn.
            inCode = true;
        } else if (trimmed.isEmpty()) {
            flow.y += 6;
        } else if (line.startsWith(u"### ")) {
            // Headings drop their marks too: the bold face already says it.
            draw(stripInlineMarkdownForPdf(line.mid(4)), fonts.face(10.5, true), 10);
        } else if (line.startsWith(u"## ")) {
            draw(stripInlineMarkdownForPdf(line.mid(3)), fonts.face(12, true), 10);
        } else if (line.startsWith(u"# ")) {
            draw(stripInlineMarkdownForPdf(line.mid(2)), fonts.face(14, true), 10);
        } else if (line.startsWith(u"- ") || line.startsWith(u"* ")) {
            draw(QStringLiteral("• ") + stripInlineMarkdownForPdf(line.mid(2)), body, 20);
        } else if (numbered.match(line).hasMatch()) {
            draw(stripInlineMarkdownForPdf(line), body, 20);
        } else {
            draw(stripInlineMarkdownForPdf(line), body, 10);
        }
    }
    // A fence that is never closed still gets its lines drawn, for example in a reply that was cut
    // off.
    if (inCode) flushCode();
}

QByteArray layOutPdf(const ChatConversation &conversation, const QList<ChatMessage> &messages, const PdfFontData &data,
                     const ResolvedPictures &files)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer is declared before the painter, so the painter is destroyed first, also when
        // an exception leaves the scope. The buffer is read after both are gone.
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one unit is one point
        writer.setCreator(QStringLiteral("Parvel"));
        // A4 is 595 x 842 points, so margins of 50 leave 495 x 742 to draw on.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(50, 50, 50, 50),
                                         QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer)) throw std::runtime_error("Cannot start the PDF document");
        const PdfFonts fonts{data.textFamily, data.monoFamily};
        PdfFlow flow(writer, painter);
        const QHash<QString, QString> names = exportParticipantNames(conversation);

        flow.text(sanitizeForPdfFont(conversation.title, data.textCoverage), fonts.face(18, true), 10);
        flow.text(u"Created: " + exportShortTime(conversation.createdAt) + u" | Updated: " +
                      exportShortTime(conversation.updatedAt),
                  fonts.face(8, false), 8, kGray);
        flow.rule(QColor(200, 200, 200));
        flow.y += 14;

        for (const ChatMessage &message : messages) {
            if (!isExportableMessage(message)) continue;
            // Starts a new page when fewer than 60 points are left, so a speaker line is not
            // stranded at the bottom.
            if (flow.y + 60 > flow.height()) flow.newPage();
            const QString speaker = exportSpeakerName(message, names);
            // Blue for the user, green for every other role.
            const QColor headerColor = message.role == u"user" ? QColor(0, 0, 0xFF) : QColor(0, 0x80, 0);
            flow.text(sanitizeForPdfFont(speaker + u" • " + exportShortTime(message.timestamp), data.textCoverage),
                      fonts.face(12, true), 6, headerColor);
            drawPictures(flow, message, files, fonts);
            if (message.fileAttachments) {
                for (const FileAttachment &file : *message.fileAttachments)
                    flow.text(
                        sanitizeForPdfFont(u"Attachment: " + file.fileName + u" (" + file.typeDisplayName() + u")",
                                           data.textCoverage),
                        fonts.face(9, false), 4, kDarkGray, 10);
            }
            drawBody(flow, exportMessageText(message, speaker).content, data, fonts);
            // Gap above the closing line; the check after it moves the line to the next page when
            // 15 points no longer fit.
            flow.y += 8;
            if (flow.y + 15 > flow.height()) flow.newPage();
            flow.rule(QColor(230, 230, 230));
            flow.y += 14;
        }
        // Ending the painter completes the document, so a failure here must not pass as a finished
        // PDF.
        if (!painter.end()) throw std::runtime_error("Cannot finish the PDF document");
    }
    return buffer.data();
}

} // namespace

QString ExportService::_stripInlineMarkdown(const QString &line)
{
    return stripInlineMarkdownForPdf(line);
}

// The order matters: fonts and picture paths are ready before the job is built, so the job looks
// nothing up through the service. It captures the shared pointer to the font data, which keeps
// that data alive until the drawing is done. Picture files are opened and decoded in the job, not
// here.
QCoro::Task<QByteArray> ExportService::buildPdfBytes(ChatConversation conversation, QList<ChatMessage> messages)
{
    const std::shared_ptr<const PdfFontData> fonts = co_await PdfFontData::load();
    const ResolvedPictures files = resolvePictureFiles(messages);
    std::function<QByteArray()> build = [conversation, messages, fonts, files] {
        return layOutPdf(conversation, messages, *fonts, files);
    };
    co_return co_await runExportWork(std::move(build));
}

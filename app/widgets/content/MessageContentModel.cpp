#include "MessageContentModel.h"

#include "CodeHighlighter.h"
#include "MathEngine.h"
#include "MathImageProvider.h"
#include "ParagraphSplitter.h"
#include "services/storage/AppPaths.h"
#include "utils/SelectionUtils.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>

namespace
{

// An open paragraph is cut once it is this long (shorter ones lay out in a
// moment anyway); a try that found no cut waits for this much more text.
constexpr qsizetype kCutFromChars = 1500;
constexpr qsizetype kCutRetryChars = 400;
// The lines a cut leaves open: the last one is still being written.
constexpr int kOpenLines = 2;
// Finished replies put their cut paragraphs together this far apart, so that
// replies ending at once (a group chat's) lay out one per frame.
constexpr int kFinishSpacingMs = 16;

bool isTopLevelParagraph(const ContentBlock &b)
{
    return b.kind == ContentBlock::Paragraph && b.indent == 0 && b.quoteLevel == 0;
}

// A local picture is shown only from the app's own documents folder.
QString confinedLocalImage(const QString &address)
{
    if (address.isEmpty()) return {};
    QString path;
    const QUrl url(address);
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (url.scheme().isEmpty())
        path = QDir::isAbsolutePath(address) ? address : AppPaths::documentsDir() + u'/' + address;
    else
        return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(AppPaths::documentsDir()).canonicalFilePath();
    if (canonical.isEmpty() || root.isEmpty() || !canonical.startsWith(root + u'/')) return {};
    return QUrl::fromLocalFile(canonical).toString();
}

} // namespace

// The finished replies whose whole parse waits, oldest first, one per turn.
class MessageContentFinishQueue : public QObject
{
public:
    static void add(MessageContentModel *model)
    {
        static QPointer<MessageContentFinishQueue> queue;
        if (!queue) queue = new MessageContentFinishQueue(QCoreApplication::instance());
        if (!queue->m_pending.contains(model)) queue->m_pending.append(model);
        if (!queue->m_timer.isActive()) queue->m_timer.start();
    }

private:
    explicit MessageContentFinishQueue(QObject *parent) : QObject(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kFinishSpacingMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            while (!m_pending.isEmpty()) {
                const QPointer<MessageContentModel> model = m_pending.takeFirst();
                if (!model) continue;
                model->finishParse();
                break;
            }
            if (!m_pending.isEmpty()) m_timer.start();
        });
    }

    QList<QPointer<MessageContentModel>> m_pending;
    QTimer m_timer;
};

MessageContentModel::MessageContentModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(&MathEngine::instance(), &MathEngine::formulaFinished, this, &MessageContentModel::onFormulaFinished);
}

void MessageContentModel::componentComplete()
{
    if (QQmlEngine *engine = qmlEngine(this)) MathImageProvider::installOn(engine);
    m_held = false;
    if (!m_text.isEmpty()) reparse(true);
}

int MessageContentModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QHash<int, QByteArray> MessageContentModel::roleNames() const
{
    return {
        {KindRole, "kind"},
        {HtmlRole, "html"},
        {BlockTextRole, "blockText"},
        {LanguageRole, "language"},
        {MarkerRole, "marker"},
        {LevelRole, "level"},
        {IndentRole, "indent"},
        {QuoteLevelRole, "quoteLevel"},
        {HighlightedRole, "highlighted"},
        {MathUrlRole, "mathUrl"},
        {MathWidthRole, "mathWidth"},
        {MathHeightRole, "mathHeight"},
        {MathStateRole, "mathState"},
        {LocalImageRole, "localImage"},
        {ContinuesRole, "continues"},
    };
}

QVariant MessageContentModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ContentBlock &b = m_blocks[index.row()];
    switch (role) {
    case KindRole:
        return int(b.kind);
    case HtmlRole: {
        // Line spacing of the style sheet: 1.5 for text, 1.4 for headings.
        const QString html = renderedHtml(b);
        if (b.kind == ContentBlock::Paragraph || b.kind == ContentBlock::ListItem)
            return ParagraphSplitter::paragraphHtml(html);
        if (b.kind == ContentBlock::Heading)
            return QString(QStringLiteral("<div style=\"line-height: 140%;\">") + html + QStringLiteral("</div>"));
        return html;
    }
    case BlockTextRole:
        return b.text;
    case LanguageRole:
        return b.language;
    case MarkerRole:
        return b.marker;
    case LevelRole:
        return b.level;
    case IndentRole:
        return b.indent;
    case QuoteLevelRole:
        return b.quoteLevel;
    case HighlightedRole:
        if (b.kind != ContentBlock::Code) return QString();
        // The last block of a streaming reply is still growing.
        return CodeHighlighter::toHtml(b.text, b.language, m_dark,
                                       m_streaming && index.row() == m_blocks.size() - 1 ? CodeHighlighter::Keep::No
                                                                                         : CodeHighlighter::Keep::Yes);
    case MathUrlRole:
    case MathWidthRole:
    case MathHeightRole:
    case MathStateRole: {
        if (b.kind != ContentBlock::Math) return {};
        double width = 0, height = 0;
        int state = MathPending;
        const QString url = mathUrl(b.text, true, &width, &height, &state);
        if (role == MathUrlRole) return url;
        if (role == MathWidthRole) return width;
        if (role == MathHeightRole) return height;
        return state;
    }
    case LocalImageRole:
        return b.kind == ContentBlock::Image ? confinedLocalImage(b.text) : QString();
    case ContinuesRole:
        return b.continues;
    default:
        return {};
    }
}

QString MessageContentModel::cutNote(qsizetype totalChars)
{
    const QLocale locale;
    return QStringLiteral("<i>[…the reply is too long to show whole: the first %1 of %2 characters are shown. Copy "
                          "the message to get all of it.]</i>")
        .arg(locale.toString(qlonglong(kMaxShownChars)), locale.toString(qlonglong(totalChars)));
}

void MessageContentModel::setText(const QString &text)
{
    if (text.size() == m_text.size() && text == m_text) return;
    const bool keepsFrozen = keepsFrozenText(text);
    m_text = text;
    if (!m_held) reparse(!keepsFrozen);
    Q_EMIT textChanged();
}

bool MessageContentModel::keepsFrozenText(const QString &text) const
{
    if (m_frozenOffset == 0) return true;
    if (text.size() < m_frozenOffset) return false;
    const QStringView before = shownText().left(m_frozenOffset);
    const QStringView after = QStringView(text).left(m_frozenOffset);
    // A streamed reply only grows, and comparing all of a long reply on every
    // chunk would make each chunk cost more than the one before. So the frozen
    // part is compared at its start, at its end and at points in between; the
    // full parse when the stream ends puts right any change this misses.
    constexpr qsizetype kEdge = 256;
    constexpr qsizetype kPoints = 64;
    if (before.size() <= 2 * kEdge + kPoints) return before == after;
    if (before.left(kEdge) != after.left(kEdge) || before.right(kEdge) != after.right(kEdge)) return false;
    const qsizetype stride = (before.size() - 2 * kEdge) / kPoints;
    for (qsizetype i = kEdge; i < before.size() - kEdge; i += stride)
        if (before[i] != after[i]) return false;
    return true;
}

void MessageContentModel::setStreaming(bool streaming)
{
    if (streaming == m_streaming) return;
    m_streaming = streaming;
    // The finished reply is parsed as a whole once, so that what only the
    // whole text decides (footnotes, link references) comes out right. Cut
    // paragraphs look the same as whole ones, so putting them together waits
    // its turn among the replies that ended with this one.
    if (!streaming && !m_held) {
        if (hasParagraphParts())
            MessageContentFinishQueue::add(this);
        else
            reparse(true);
    }
    Q_EMIT streamingChanged();
}

void MessageContentModel::finishParse()
{
    if (!m_streaming) reparse(true);
}

void MessageContentModel::setTextWidth(qreal width)
{
    if (width == m_textWidth) return;
    m_textWidth = width;
    m_nextCutAt = 0;
    // Parts cut where lines began at the old width would wrap differently now.
    if (!m_held && hasParagraphParts()) reparse(true);
    Q_EMIT textWidthChanged();
}

bool MessageContentModel::hasParagraphParts() const
{
    return std::any_of(m_blocks.cbegin(), m_blocks.cend(), [](const ContentBlock &b) { return b.continues; });
}

void MessageContentModel::setFontSize(qreal size)
{
    if (qFuzzyCompare(size, m_style.fontSize)) return;
    m_style.fontSize = size;
    restyle();
}

void MessageContentModel::setFontFamily(const QString &family)
{
    if (family == m_fontFamily) return;
    m_fontFamily = family;
    restyle();
}

void MessageContentModel::setTextColor(const QColor &color)
{
    if (color == m_style.textColor) return;
    m_style.textColor = color;
    restyle();
}

void MessageContentModel::setLinkColor(const QColor &color)
{
    if (color == m_style.linkColor) return;
    m_style.linkColor = color;
    restyle();
}

void MessageContentModel::setInlineCodeBackground(const QColor &color)
{
    if (color == m_style.inlineCodeBackground) return;
    m_style.inlineCodeBackground = color;
    restyle();
}

void MessageContentModel::setDarkTheme(bool dark)
{
    if (dark == m_dark) return;
    m_dark = dark;
    restyle();
}

void MessageContentModel::restyle()
{
    if (!m_held) {
        reparse(true);
        if (!m_blocks.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_blocks.size()) - 1));
    }
    Q_EMIT styleChanged();
}

void MessageContentModel::reparse(bool full)
{
    const QStringView shown = shownText();
    if (full || m_frozenOffset > shown.size()) {
        m_frozenCount = 0;
        m_frozenOffset = 0;
        m_cutOffset = -1;
        m_cutRow = -1;
        m_nextCutAt = 0;
    }
    // Rows before m_frozenCount stay as they are: only the tail is parsed and
    // compared, so a chunk costs the same early and late in a long reply.
    MarkdownBlockParser::Result tail = parseTail(shown);
    const qsizetype base = m_frozenCount;
    const bool cutShort = m_text.size() > shown.size();
    // Everything before the last clean start is final while the text grows.
    if (m_streaming) {
        bool advanced = false;
        for (qsizetype i = tail.units.size() - 1; i > 0; --i) {
            const auto &unit = tail.units[i];
            if (!unit.cleanCut) continue;
            m_frozenCount += unit.firstBlock;
            m_frozenOffset += unit.offset;
            // A cut paragraph has ended: its parts are final like any block.
            m_cutOffset = -1;
            m_cutRow = -1;
            m_nextCutAt = 0;
            advanced = true;
            break;
        }
        if (!advanced && !cutShort) cutOpenParagraph(shown, tail);
    }
    QList<ContentBlock> tailBlocks = std::move(tail.blocks);
    if (cutShort) {
        ContentBlock note;
        note.html = cutNote(m_text.size());
        tailBlocks.append(note);
    }
    applyTail(base, tailBlocks);
}

MarkdownBlockParser::Result MessageContentModel::parseTail(QStringView shown)
{
    for (;;) {
        MarkdownBlockParser::Result tail = MarkdownBlockParser::parse(shown.mid(m_frozenOffset).toString(), m_style);
        if (m_cutOffset < 0) return tail;
        // The rest of a cut paragraph must still read as its continuation; a
        // line that turns the whole into something else (a setext underline
        // makes it a heading) has the paragraph parsed whole again.
        if (!tail.blocks.isEmpty() && isTopLevelParagraph(tail.blocks.first()) && tail.units.first().offset == 0)
            return tail;
        m_frozenOffset = m_cutOffset;
        m_frozenCount = m_cutRow;
        m_cutOffset = -1;
        m_cutRow = -1;
        m_nextCutAt = 0;
    }
}

void MessageContentModel::cutOpenParagraph(QStringView shown, MarkdownBlockParser::Result &tail)
{
    // Only a tail that is one paragraph, started after a blank line or at an
    // earlier cut, with nothing before it that later text could still change.
    if (m_textWidth <= 0 || tail.units.size() != 1 || tail.blocks.size() != 1) return;
    const ContentBlock &open = tail.blocks.first();
    if (!isTopLevelParagraph(open) || open.continues) return;
    const qsizetype length = shown.size() - m_frozenOffset;
    if (length < std::max(kCutFromChars, m_nextCutAt)) return;
    const QString source = shown.mid(m_frozenOffset).toString();
    const ParagraphSplitter::Cut cut = ParagraphSplitter::findCut(
        source, open, ParagraphSplitter::paragraphHtml(renderedHtml(open)), m_style,
        {.fontFamily = m_fontFamily, .fontSize = m_style.fontSize, .width = m_textWidth}, kOpenLines);
    if (cut.length <= 0) {
        m_nextCutAt = length + kCutRetryChars;
        return;
    }
    if (m_cutOffset < 0) {
        m_cutOffset = m_frozenOffset;
        m_cutRow = m_frozenCount;
    }
    m_frozenOffset += cut.length;
    m_frozenCount += 1;
    m_nextCutAt = 0;
    tail.blocks = {cut.first, cut.rest};
    tail.units.clear();
}

void MessageContentModel::applyTail(qsizetype base, const QList<ContentBlock> &tail)
{
    const int oldCount = int(m_blocks.size());
    const qsizetype newCount = base + tail.size();
    qsizetype i = base;
    while (i < m_blocks.size() && i < newCount && m_blocks[i] == tail[i - base])
        ++i;
    // Rows after the common start: same kind -> changed in place; else removed and inserted.
    for (; i < m_blocks.size() && i < newCount; ++i) {
        const ContentBlock &next = tail[i - base];
        if (m_blocks[i].kind != next.kind) break;
        if (!(m_blocks[i] == next)) {
            m_blocks[i] = next;
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
    if (i < m_blocks.size()) {
        beginRemoveRows({}, int(i), int(m_blocks.size()) - 1);
        m_blocks.resize(i);
        endRemoveRows();
    }
    if (i < newCount) {
        beginInsertRows({}, int(i), int(newCount) - 1);
        m_blocks.append(tail.mid(i - base));
        endInsertRows();
    }
    if (oldCount != m_blocks.size()) Q_EMIT countChanged();
}

void MessageContentModel::onFormulaFinished(const QString &key)
{
    for (qsizetype row = 0; row < m_blocks.size(); ++row) {
        const ContentBlock &b = m_blocks[row];
        const bool hit = b.kind == ContentBlock::Math
                             ? MathEngine::keyFor(b.text, true) == key
                             : std::any_of(b.formulas.begin(), b.formulas.end(),
                                           [&](const QString &tex) { return MathEngine::keyFor(tex, false) == key; });
        if (hit)
            Q_EMIT dataChanged(index(int(row)), index(int(row)),
                               {HtmlRole, MathUrlRole, MathWidthRole, MathHeightRole, MathStateRole});
    }
}

QString MessageContentModel::renderedHtml(const ContentBlock &b) const
{
    if (b.formulas.isEmpty()) return b.html;
    return MarkdownBlockParser::replaceFormulaMarks(
        b.html, [](QStringView html) { return html.toString(); },
        [&](int n) { return n >= 0 && n < b.formulas.size() ? inlineFormulaHtml(b.formulas[n]) : QString(); });
}

QString MessageContentModel::inlineFormulaHtml(const QString &tex) const
{
    double width = 0, height = 0;
    int state = MathPending;
    const QString url = mathUrl(tex, false, &width, &height, &state);
    if (state == MathReady)
        return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" align=\"middle\"/>")
            .arg(url)
            .arg(width, 0, 'f', 2)
            .arg(height, 0, 'f', 2);
    // Until it is typeset, and for good when it cannot be, the source shows.
    return QStringLiteral("<span style=\"font-family: monospace;\">%1</span>")
        .arg(QString(u'$' + tex + u'$').toHtmlEscaped());
}

QString MessageContentModel::mathUrl(const QString &tex, bool display, double *width, double *height, int *state) const
{
    const MathFormula f = MathEngine::instance().formula(tex, display);
    *state = f.state == MathFormula::Ready ? MathReady : f.state == MathFormula::Failed ? MathFailed : MathPending;
    if (f.state != MathFormula::Ready) return {};
    const double em = m_style.fontSize + 2;
    const double ascent = f.ascentEm * em;
    const double descent = f.descentEm * em;
    double top = ascent;
    double imageHeight = ascent + descent;
    if (!display) {
        // Inline pictures are centred on half the x-height above the baseline;
        // padding puts the formula's own baseline on the text's.
        QFont font(m_fontFamily.isEmpty() ? QStringLiteral("Inter") : m_fontFamily);
        font.setPixelSize(std::max(1, qRound(m_style.fontSize)));
        const double halfX = QFontMetricsF(font).xHeight() / 2.0;
        const double below = std::max(descent, ascent - halfX);
        top = below + halfX;
        imageHeight = top + below;
    }
    *width = f.widthEm * em;
    *height = imageHeight;
    return MathImageProvider::urlFor(tex, display, m_style.textColor, em, top, imageHeight);
}

QString MessageContentModel::markdownForSelection(const QString &selectedText) const
{
    return SelectionUtils::extractMarkdown(selectedText, m_text);
}

void MessageContentModel::copyToClipboard(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

bool MessageContentModel::openLink(const QString &url) const
{
    if (!MarkdownBlockParser::isOpenableLink(url)) return false;
    return QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::StrictMode));
}

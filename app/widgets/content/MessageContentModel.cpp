#include "MessageContentModel.h"

#include "CodeHighlighter.h"
#include "MathEngine.h"
#include "MathImageProvider.h"
#include "services/storage/AppPaths.h"
#include "utils/SelectionUtils.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QUrl>

namespace
{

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

MessageContentModel::MessageContentModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(&MathEngine::instance(), &MathEngine::formulaFinished, this, &MessageContentModel::onFormulaFinished);
}

void MessageContentModel::componentComplete()
{
    if (QQmlEngine *engine = qmlEngine(this)) MathImageProvider::installOn(engine);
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
            return QString(QStringLiteral("<div style=\"line-height: 150%;\">") + html + QStringLiteral("</div>"));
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
        return b.kind == ContentBlock::Code ? CodeHighlighter::toHtml(b.text, b.language, m_dark) : QString();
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
    reparse(!keepsFrozen);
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
    // whole text decides (footnotes, link references) comes out right.
    if (!streaming) reparse(true);
    Q_EMIT streamingChanged();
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
    reparse(true);
    if (!m_blocks.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_blocks.size()) - 1));
    Q_EMIT styleChanged();
}

void MessageContentModel::reparse(bool full)
{
    const QStringView shown = shownText();
    if (full || m_frozenOffset > shown.size()) {
        m_frozenCount = 0;
        m_frozenOffset = 0;
    }
    // Rows before m_frozenCount stay as they are: only the tail is parsed and
    // compared, so a chunk costs the same early and late in a long reply.
    const qsizetype base = m_frozenCount;
    const MarkdownBlockParser::Result tail = MarkdownBlockParser::parse(shown.mid(m_frozenOffset).toString(), m_style);
    QList<ContentBlock> tailBlocks = tail.blocks;
    if (m_text.size() > shown.size()) {
        ContentBlock note;
        note.html = cutNote(m_text.size());
        tailBlocks.append(note);
    }
    // Everything before the last clean start is final while the text grows.
    if (m_streaming) {
        for (qsizetype i = tail.units.size() - 1; i > 0; --i) {
            const auto &unit = tail.units[i];
            if (!unit.cleanCut) continue;
            m_frozenCount += unit.firstBlock;
            m_frozenOffset += unit.offset;
            break;
        }
    }
    applyTail(base, tailBlocks);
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

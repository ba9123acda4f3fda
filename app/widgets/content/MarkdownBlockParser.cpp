/*
 * Cuts a Markdown reply into display formulas and text segments, hides the inline formulas of each
 * text segment behind private-use marks, lets cmark build a syntax tree from the result and
 * flattens that tree into a list of blocks. BlockWalker does the flattening: nesting survives as
 * indent and quote numbers, and the marks are renumbered for the block that holds them, or turned
 * back into formula source where the target is plain text or code. Offsets refer to the prepared
 * text until the very end, when they are mapped line by line onto the reply and each top-level
 * element is judged as a place to resume parsing.
 */
#include "MarkdownBlockParser.h"

#include "EmojiShortcodes.h"
#include "MathMarkdown.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace
{

// Freeing a node frees its whole subtree, so this is for the document root alone; the child
// pointers walked elsewhere are borrowed and die with the root.
struct CmarkDocDeleter {
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};
struct CmarkParserDeleter {
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};

// The returned tree does not depend on the parser, which is freed on return. Extensions have to be
// attached before the text is fed, because they take part in block parsing.
std::unique_ptr<cmark_node, CmarkDocDeleter> parseCmark(const QByteArray &utf8)
{
    // Registration changes process-wide state and must precede the lookups below; the flag keeps
    // concurrent first calls from racing on it.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    std::unique_ptr<cmark_parser, CmarkParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
    // A name that is not found is skipped: parsing still works, and that syntax simply stays
    // ordinary text.
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    return std::unique_ptr<cmark_node, CmarkDocDeleter>(cmark_parser_finish(parser.get()));
}

// cmark gives null for node types that carry no literal; that becomes an empty string here.
QString nodeLiteral(cmark_node *node)
{
    const char *literal = cmark_node_get_literal(node);
    return literal ? QString::fromUtf8(literal) : QString();
}

// Extension node types get their numbers at run time, so they cannot be case labels and are
// recognised by name. A task item also reports its own name here although it sits in a list like
// any other item.
bool hasTypeString(cmark_node *node, const char *name)
{
    const char *type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

// Multiplies the colour's own alpha by the opacity. An opaque result is written as #RRGGBB,
// otherwise alpha comes first, as Qt reads it: #202020 at 0.3 gives #4c202020.
QString blockCssColor(const QColor &c, qreal opacity = 1.0)
{
    QColor out = c;
    out.setAlphaF(c.alphaF() * opacity);
    return out.name(out.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// Builds the blocks of one text segment.
class BlockWalker
{
public:
    BlockWalker(const ContentStyle &style, const QList<MathMarkdown::InlineMath> &math, const QString &segmentText)
        : m_style(style), m_math(math), m_text(segmentText)
    {
    }

    // Flat and in drawing order. parse() reads its size before each top-level node to learn which
    // block that node will start with.
    QList<ContentBlock> blocks;

    // Appends the blocks of one node and, recursively, of its children. Containers leave no block
    // of their own, just a higher indent or quoteLevel on what they hold, so an empty quote adds
    // nothing.
    void block(cmark_node *node, int indent, int quoteLevel)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            paragraph(node, indent, quoteLevel);
            return;
        case CMARK_NODE_HEADING: {
            ContentBlock b = start(ContentBlock::Heading, indent, quoteLevel);
            b.level = cmark_node_get_heading_level(node);
            b.html = inlines(node, b.formulas);
            blocks.append(std::move(b));
            return;
        }
        case CMARK_NODE_CODE_BLOCK:
            codeBlock(node, indent, quoteLevel);
            return;
        case CMARK_NODE_THEMATIC_BREAK:
            blocks.append(start(ContentBlock::Rule, indent, quoteLevel));
            return;
        case CMARK_NODE_HTML_BLOCK: {
            // Shown as the text it is, never interpreted.
            ContentBlock b = start(ContentBlock::Paragraph, indent, quoteLevel);
            // The order matters: formula source comes back first, then everything is escaped, and
            // the line breaks are written last so that their tags are not escaped too.
            b.html = escapeText(restoreFormulas(nodeLiteral(node)).trimmed(), nullptr)
                         .replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
            blocks.append(std::move(b));
            return;
        }
        case CMARK_NODE_BLOCK_QUOTE:
            for (cmark_node *c = cmark_node_first_child(node); c; c = cmark_node_next(c))
                block(c, indent, quoteLevel + 1);
            return;
        case CMARK_NODE_LIST:
            list(node, indent, quoteLevel);
            return;
        // The children are walked first and the marker item is then put in front of them. A
        // leading paragraph is merged into that item, so a note of two paragraphs gives "[1]" with
        // the first one's text, followed by the second at indent + 1. If the note opens with
        // something else, such as code, the item holds the marker alone.
        case CMARK_NODE_FOOTNOTE_DEFINITION: {
            ++m_footnotes;
            const qsizetype first = blocks.size();
            for (cmark_node *c = cmark_node_first_child(node); c; c = cmark_node_next(c))
                block(c, indent + 1, quoteLevel);
            ContentBlock b = start(ContentBlock::ListItem, indent, quoteLevel);
            b.marker = QStringLiteral("[%1]").arg(m_footnotes);
            if (first < blocks.size() && blocks[first].kind == ContentBlock::Paragraph) {
                b.html = blocks[first].html;
                b.formulas = blocks[first].formulas;
                blocks.removeAt(first);
            }
            blocks.insert(first, std::move(b));
            return;
        }
        default:
            break;
        }
        if (hasTypeString(node, "table")) table(node, indent, quoteLevel);
    }

private:
    ContentBlock start(ContentBlock::Kind kind, int indent, int quoteLevel) const
    {
        ContentBlock b;
        b.kind = kind;
        b.indent = indent;
        b.quoteLevel = quoteLevel;
        return b;
    }

    void paragraph(cmark_node *node, int indent, int quoteLevel)
    {
        // A paragraph that is only an image becomes an image block.
        cmark_node *only = cmark_node_first_child(node);
        // Needs exactly one inline child. An image with text beside it, or one wrapped in a link,
        // stays a paragraph and is handled by inlineNode().
        if (only && !cmark_node_next(only) && cmark_node_get_type(only) == CMARK_NODE_IMAGE) {
            ContentBlock b = start(ContentBlock::Image, indent, quoteLevel);
            b.text = QString::fromUtf8(cmark_node_get_url(only));
            b.html = escapeText(plainText(only), nullptr);
            blocks.append(std::move(b));
            return;
        }
        ContentBlock b = start(ContentBlock::Paragraph, indent, quoteLevel);
        b.html = inlines(node, b.formulas);
        blocks.append(std::move(b));
    }

    void codeBlock(cmark_node *node, int indent, int quoteLevel)
    {
        ContentBlock b = start(ContentBlock::Code, indent, quoteLevel);
        const QString info = QString::fromUtf8(cmark_node_get_fence_info(node)).trimmed();
        // The language is the info string's first word: a tab ends it as a space does.
        static const QRegularExpression blank(QStringLiteral("\\s"));
        // "cpp title=x" gives "cpp"; an empty info string leaves the language empty.
        b.language = info.section(blank, 0, 0);
        // Blank lines around the code go; the first line keeps its indentation.
        QString code = restoreFormulas(nodeLiteral(node));
        // Matches whole blank lines, so the spaces in front of the first real line are not
        // touched: "\n  x" becomes "  x".
        static const QRegularExpression leadingBlankLines(QStringLiteral("^(?:[ \\t]*\\n)+"));
        code.remove(leadingBlankLines);
        // This also takes the newline that cmark leaves after the last line of code.
        while (!code.isEmpty() && code.back().isSpace())
            code.chop(1);
        b.text = code;
        blocks.append(std::move(b));
    }

    // Each item becomes one ListItem carrying its first paragraph; whatever follows in the item,
    // nested lists included, comes after it as separate blocks at indent + 1.
    void list(cmark_node *node, int indent, int quoteLevel)
    {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        const QChar delim = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? u')' : u'.';
        // Counts on for each item, also those drawn with a check box, so later numbers match their
        // position: a list starting at 3 gives "3.", "4.", "5.".
        int number = cmark_node_get_list_start(node);
        static const QString bullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
        for (cmark_node *item = cmark_node_first_child(node); item; item = cmark_node_next(item), ++number) {
            ContentBlock b = start(ContentBlock::ListItem, indent, quoteLevel);
            if (hasTypeString(item, "tasklist"))
                b.marker =
                    cmark_gfm_extensions_get_tasklist_item_checked(item) ? QStringLiteral("☑") : QStringLiteral("☐");
            else if (ordered)
                b.marker = QString::number(number) + delim;
            else
                b.marker = bullets[indent % 3];
            // An item that is empty or opens with something other than a paragraph, such as a code
            // block, keeps a marker with no text, and its content follows below.
            cmark_node *child = cmark_node_first_child(item);
            if (child && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
                b.html = inlines(child, b.formulas);
                child = cmark_node_next(child);
            }
            blocks.append(std::move(b));
            for (; child; child = cmark_node_next(child))
                block(child, indent + 1, quoteLevel);
        }
    }

    // The whole table is one block, so the formulas of all its cells share one list and are
    // numbered on from cell to cell.
    void table(cmark_node *node, int indent, int quoteLevel)
    {
        ContentBlock b = start(ContentBlock::Table, indent, quoteLevel);
        const int columns = cmark_gfm_extensions_get_table_columns(node);
        const uint8_t *align = cmark_gfm_extensions_get_table_alignments(node);
        QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" "
                                      "style=\"border-collapse: collapse; border-color: %1;\">")
                           .arg(blockCssColor(m_style.textColor, 0.3));
        for (cmark_node *row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
            const bool head = cmark_gfm_extensions_get_table_row_is_header(row);
            html += u"<tr>";
            int column = 0;
            for (cmark_node *cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell), ++column) {
                // Header cells stay centred whatever the column says. Body cells follow the
                // column's letter and fall back to left when none is set.
                QString alignment = QStringLiteral("center");
                if (!head && align && column < columns)
                    alignment = align[column] == 'r'   ? QStringLiteral("right")
                                : align[column] == 'c' ? QStringLiteral("center")
                                                       : QStringLiteral("left");
                html += (head ? u"<th" : u"<td") + QStringLiteral(" align=\"%1\">").arg(alignment);
                html += inlines(cell, b.formulas);
                html += head ? u"</th>" : u"</td>";
            }
            html += u"</tr>";
        }
        html += u"</table>";
        b.html = std::move(html);
        blocks.append(std::move(b));
    }

    QString inlines(cmark_node *node, QStringList &formulas)
    {
        QString out;
        for (cmark_node *c = cmark_node_first_child(node); c; c = cmark_node_next(c))
            inlineNode(c, formulas, out);
        return out;
    }

    // Appends the rich text of one inline node to out. Formulas met on the way are added to the
    // block's list, so a node must be visited once and in reading order for marks and list to
    // agree.
    void inlineNode(cmark_node *node, QStringList &formulas, QString &out)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
            // Short codes are replaced before escaping and just in text nodes; a code span shows
            // ":rocket:" as typed.
            out += escapeText(EmojiShortcodes::replaceAll(nodeLiteral(node)), &formulas);
            return;
        case CMARK_NODE_SOFTBREAK:
            out += u' ';
            return;
        case CMARK_NODE_LINEBREAK:
            out += u"<br/>";
            return;
        case CMARK_NODE_CODE:
            out += QStringLiteral("<code style=\"font-family: monospace; font-size: %1px; background-color: %2;\">")
                       .arg(m_style.fontSize - 1)
                       .arg(blockCssColor(m_style.inlineCodeBackground));
            // Escaping has to come before the space replacement, or the "&" of "&nbsp;" would be
            // escaped as well. The fixed spaces keep runs of blanks that rich text would otherwise
            // collapse.
            out += escapeText(restoreFormulas(nodeLiteral(node)), nullptr).replace(u' ', QStringLiteral("&nbsp;"));
            out += u"</code>";
            return;
        case CMARK_NODE_HTML_INLINE:
            out += inlineHtml(nodeLiteral(node));
            return;
        case CMARK_NODE_EMPH:
            out += u"<i>" + inlines(node, formulas) + u"</i>";
            return;
        case CMARK_NODE_STRONG:
            out += u"<b>" + inlines(node, formulas) + u"</b>";
            return;
        case CMARK_NODE_LINK: {
            const QString url = QString::fromUtf8(cmark_node_get_url(node));
            const QString label = inlines(node, formulas);
            // Both values go into one arg() call, which fills the places in a single pass: with
            // chained calls the "%2F" of an encoded address would be taken for place 2. The label
            // is added outside arg() for the same reason. A refused target leaves the bare label.
            if (MarkdownBlockParser::isOpenableLink(url))
                out += QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">")
                           .arg(url.toHtmlEscaped(), blockCssColor(m_style.linkColor)) +
                       label + u"</a>";
            else
                out += label;
            return;
        }
        case CMARK_NODE_IMAGE: {
            // Pictures inside text are not fetched: their description stands in.
            const QString url = QString::fromUtf8(cmark_node_get_url(node));
            // The description is flattened to plain text with formulas as source, so it adds
            // nothing to the block's formula list.
            QString alt = escapeText(plainText(node), nullptr);
            if (alt.isEmpty()) alt = QStringLiteral("image");
            if (MarkdownBlockParser::isOpenableLink(url))
                out += QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">🖼 %3</a>")
                           .arg(url.toHtmlEscaped(), blockCssColor(m_style.linkColor), alt);
            else
                out += u"🖼 " + alt;
            return;
        }
        case CMARK_NODE_FOOTNOTE_REFERENCE:
            out += u"<sup>" + escapeText(nodeLiteral(node), nullptr) + u"</sup>";
            return;
        default:
            break;
        }
        if (hasTypeString(node, "strikethrough")) {
            out += QStringLiteral("<s><span style=\"color: %1;\">").arg(blockCssColor(m_style.textColor, 0.6)) +
                   inlines(node, formulas) + u"</span></s>";
            return;
        }
        // An unknown inline node loses its wrapper but keeps its content.
        out += inlines(node, formulas);
    }

    // Inline HTML from the reply: a few harmless tags become our own; anything
    // else is shown as the text it is.
    static QString inlineHtml(const QString &tag)
    {
        // The pattern has no room for attributes, so "<b class=x>" is shown as text. A match is
        // rebuilt from the captured name instead of being copied: "<B >" becomes "<b>".
        static const QRegularExpression allowed(QStringLiteral("^<(/?)(b|i|u|s|em|strong|sub|sup|br)\\s*/?>$"),
                                                QRegularExpression::CaseInsensitiveOption);
        const auto m = allowed.match(tag);
        if (!m.hasMatch()) return tag.toHtmlEscaped();
        const QString name = m.captured(2).toLower();
        if (name == u"br") return QStringLiteral("<br/>");
        return u'<' + m.captured(1) + name + u'>';
    }

    // Collects text and code from the whole subtree, so emphasis or links inside a description are
    // seen through. The result is not escaped.
    QString plainText(cmark_node *node)
    {
        QString out;
        cmark_iter *iter = cmark_iter_new(node);
        cmark_event_type ev;
        while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
            cmark_node *n = cmark_iter_get_node(iter);
            if (ev == CMARK_EVENT_ENTER &&
                (cmark_node_get_type(n) == CMARK_NODE_TEXT || cmark_node_get_type(n) == CMARK_NODE_CODE))
                out += restoreFormulas(nodeLiteral(n));
        }
        cmark_iter_free(iter);
        return out;
    }

    // Escapes text; formula marks become block-local marks (or, without a
    // formula list, their source again).
    QString escapeText(const QString &text, QStringList *formulas)
    {
        // The callbacks run from left to right, which is what lets the mark callback number
        // formulas by the current length of the list.
        return MarkdownBlockParser::replaceFormulaMarks(
            text, [](QStringView plain) { return plain.toString().toHtmlEscaped(); },
            [&](int index) -> QString {
                if (index < 0 || index >= m_math.size()) return {};
                if (!formulas) return m_text.mid(m_math[index].start, m_math[index].length).toHtmlEscaped();
                // Marks arrive numbered through the segment and leave numbered through the block.
                // If the first paragraph holds formulas 0 and 1 and the second holds 2, the second
                // one's mark becomes 0 and its list has one entry. The size is read before the
                // append, so the number is the new entry's index.
                const QString mark = MarkdownBlockParser::kFormulaOpen + QString::number(formulas->size()) +
                                     MarkdownBlockParser::kFormulaClose;
                formulas->append(m_math[index].tex);
                return mark;
            });
    }

    // Code keeps the reply's own characters, "$" included.
    QString restoreFormulas(const QString &text) const
    {
        // The result is raw text; callers that put it into rich text have to escape it themselves.
        return MarkdownBlockParser::replaceFormulaMarks(
            text, [](QStringView plain) { return plain.toString(); },
            [&](int index) {
                return index >= 0 && index < m_math.size() ? m_text.mid(m_math[index].start, m_math[index].length)
                                                           : QString();
            });
    }

    // References, not copies: all three must outlive the walker. m_text is the segment before
    // marking, since the positions in m_math count in that text.
    const ContentStyle &m_style;
    const QList<MathMarkdown::InlineMath> &m_math;
    const QString &m_text;
    int m_footnotes = 0;
};

// Offsets of the line starts of a text (line 1 starts at 0).
QList<qsizetype> lineStartOffsets(const QString &text)
{
    // "a\nb" gives 0 and 2. An empty text still gives one entry, so the list can be indexed and
    // searched without an empty check.
    QList<qsizetype> out{0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        out.append(i + 1);
    return out;
}

// The first place at which a delimiter still waits for its closing half:
// nothing after it can be taken as final while more text may arrive.
qsizetype firstOpenDelimiter(const QString &prepared, const QList<MathMarkdown::Segment> &segments)
{
    // One past the end stands for "nothing open": it is greater than any offset, so the comparison
    // in parse() then holds for every unit.
    qsizetype limit = prepared.size() + 1;
    const MathMarkdown::Ranges code = MathMarkdown::codeRanges(prepared);
    auto outsideCode = [&](qsizetype pos) {
        for (const auto &r : code)
            if (pos >= r.first && pos < r.second) return false;
        return true;
    };
    // An opener still present in the prepared text outside code counts as open. The second search
    // stops at the limit found by the first, so the earlier one wins.
    for (const QString &opener : {QStringLiteral("\\["), QStringLiteral("\\(")})
        for (qsizetype i = prepared.indexOf(opener); i >= 0 && i < limit; i = prepared.indexOf(opener, i + 1))
            if (outsideCode(i)) {
                limit = i;
                break;
            }
    // Display pairs up to this point are closed, so the search for a lone "$$" starts behind the
    // last of them. In "$$a$$ then $$b", with the pair ending at 5, the limit becomes 11.
    const qsizetype lastPairEnd = segments.isEmpty() ? 0 : [&] {
        qsizetype end = 0;
        for (const auto &s : segments)
            if (s.isDisplay) end = s.end;
        return end;
    }();
    for (qsizetype i = prepared.indexOf(u"$$", lastPairEnd); i >= 0 && i < limit; i = prepared.indexOf(u"$$", i + 1))
        if (outsideCode(i)) {
            limit = i;
            break;
        }
    return limit;
}

} // namespace

// Walks the text once from left to right. With [2] standing for a marked number, "a[2]b" calls
// onText("a"), onMark(2) and onText("b"), and joins the results. onText may receive an empty
// stretch, for instance between two adjacent marks.
QString MarkdownBlockParser::replaceFormulaMarks(const QString &text, const std::function<QString(QStringView)> &onText,
                                                 const std::function<QString(int)> &onMark)
{
    if (!text.contains(kFormulaOpen)) return onText(text);
    QString out;
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = text.indexOf(kFormulaOpen, pos);
        const qsizetype close = open < 0 ? -1 : text.indexOf(kFormulaClose, open);
        // An opening mark without its closing half is no mark; the rest goes through onText below.
        if (close < 0) break;
        out += onText(QStringView(text).mid(pos, open - pos));
        out += onMark(QStringView(text).mid(open + 1, close - open - 1).toInt());
        pos = close + 1;
    }
    out += onText(QStringView(text).mid(pos));
    return out;
}

// A relative address has no scheme and is refused, as are "file:" and "javascript:". A mail
// address has no host part, hence the separate check on its path.
bool MarkdownBlockParser::isOpenableLink(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == u"mailto") return !parsed.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

MarkdownBlockParser::Result MarkdownBlockParser::parse(const QString &markdown, const ContentStyle &style)
{
    Result result;
    const QString prepared = MathMarkdown::prepare(markdown);
    const QList<MathMarkdown::Segment> segments = MathMarkdown::extractBlockMath(prepared);
    // The preparation keeps every line break, so a line of the prepared text is
    // the same line of the reply.
    const QList<qsizetype> preparedLines = lineStartOffsets(prepared);
    const QList<qsizetype> sourceLines = lineStartOffsets(markdown);
    // If the line counts differ, lines can no longer be matched: each unit then gets offset 0 and
    // none is a clean cut.
    const bool linesKept = preparedLines.size() == sourceLines.size();
    qsizetype limit = firstOpenDelimiter(prepared, segments);

    struct PendingUnit {
        qsizetype preparedOffset;
        qsizetype firstBlock;
        bool footnote;
    };
    // Units are judged after all segments are walked, because a footnote definition met late can
    // still lower the limit for units already listed.
    QList<PendingUnit> pending;

    for (const auto &segment : segments) {
        if (segment.isDisplay) {
            pending.append({segment.start, result.blocks.size(), false});
            ContentBlock b;
            b.kind = ContentBlock::Math;
            b.text = segment.content;
            result.blocks.append(std::move(b));
            continue;
        }
        // Inline formulas become marks the Markdown parser leaves alone.
        const QList<MathMarkdown::InlineMath> math = MathMarkdown::findInlineMath(segment.content);
        QString marked;
        qsizetype pos = 0;
        // Relies on the formulas being in ascending order without overlap. For "a $x$ b" with
        // start 2 and length 3, the marked text is "a ", mark 0, " b".
        for (qsizetype i = 0; i < math.size(); ++i) {
            marked += QStringView(segment.content).mid(pos, math[i].start - pos);
            marked += kFormulaOpen + QString::number(i) + kFormulaClose;
            pos = math[i].start + math[i].length;
        }
        marked += QStringView(segment.content).mid(pos);

        const QList<qsizetype> segmentLines = lineStartOffsets(segment.content);
        auto doc = parseCmark(marked.toUtf8());
        BlockWalker walker(style, math, segment.content);
        for (cmark_node *node = cmark_node_first_child(doc.get()); node; node = cmark_node_next(node)) {
            // cmark counts lines from 1; the clamp keeps the index below valid for any number it
            // reports.
            const int line = std::clamp(cmark_node_get_start_line(node), 1, int(segmentLines.size()));
            // Points at the start of the element's line, not at its column: a segment starting at
            // 20 whose third line starts at 8 gives 28.
            const qsizetype offset = segment.start + segmentLines[line - 1];
            const bool footnote = cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION;
            // A tail parsed on its own from behind a definition would not know that footnote, and
            // references to it would stay plain text.
            if (footnote) limit = std::min(limit, offset);
            // The walker's blocks are not in the result yet, so both sizes count: 4 finished
            // blocks and 2 in the walker make the next one number 6. This has to be read before
            // the node is walked.
            pending.append({offset, result.blocks.size() + walker.blocks.size(), footnote});
            walker.block(node, 0, 0);
        }
        result.blocks.append(walker.blocks);
    }

    qsizetype previous = -1;
    for (const auto &u : pending) {
        Unit unit;
        unit.firstBlock = u.firstBlock;
        // Finds the last line start at or before the offset. With starts 0, 5, 6 and offset 6, the
        // index is 2; the entry 0 keeps it from going negative.
        const qsizetype lineIndex =
            std::upper_bound(preparedLines.begin(), preparedLines.end(), u.preparedOffset) - preparedLines.begin() - 1;
        // False for a display formula that begins in the middle of a line.
        const bool atLineStart = preparedLines[lineIndex] == u.preparedOffset;
        // Only a blank line surely ends what came before: without one a table
        // row, a setext underline or a lazy line may still join it.
        const bool afterBlankLine = lineIndex > 0 && QStringView(prepared)
                                                         .mid(preparedLines[lineIndex - 1],
                                                              preparedLines[lineIndex] - preparedLines[lineIndex - 1])
                                                         .trimmed()
                                                         .isEmpty();
        unit.offset = linesKept ? sourceLines[lineIndex] : 0;
        // An element starting exactly at the limit may still be cut, since the open delimiter then
        // lies inside the text to be parsed again. The last test is needed because cmark moves
        // footnote definitions to the end of the tree: with offsets 0, 40, 12 the third would go
        // backwards and is refused. An element on the very first line has no blank line before it
        // and is not a clean cut either.
        unit.cleanCut = linesKept && atLineStart && afterBlankLine && !u.footnote && u.preparedOffset <= limit &&
                        u.preparedOffset > previous;
        previous = std::max(previous, u.preparedOffset);
        result.units.append(unit);
    }
    return result;
}

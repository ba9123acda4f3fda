#pragma once

#include "ContentBlock.h"
#include "MarkdownBlockParser.h"

#include <QAbstractListModel>
#include <QColor>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class MessageContentFinishQueue;

// The blocks of one message's Markdown, one row per block, for MessageContent.
// While a reply streams only its last, still-open top-level element is parsed
// again; the blocks before it are kept as they are. Rows are updated in place
// when a block's content changes and removed and inserted when its kind does.
// A long paragraph that is still growing is cut where its lines begin (see
// ParagraphSplitter), so a chunk lays out only the paragraph's last lines; once
// the reply has ended the parts are put together again, one reply per frame.
//
// Only the first kMaxShownChars characters of a text are laid out: a longer
// one (a runaway or hostile reply) ends in a note block that says so, and the
// message's copy action still copies the whole text.
class MessageContentModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY styleChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY styleChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY styleChanged)
    Q_PROPERTY(QColor inlineCodeBackground READ inlineCodeBackground WRITE setInlineCodeBackground NOTIFY styleChanged)
    Q_PROPERTY(bool darkTheme READ darkTheme WRITE setDarkTheme NOTIFY styleChanged)
    // The width paragraphs lay out at (0: unknown, paragraphs are never cut).
    Q_PROPERTY(qreal textWidth READ textWidth WRITE setTextWidth NOTIFY textWidthChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        HtmlRole,
        BlockTextRole,
        LanguageRole,
        MarkerRole,
        LevelRole,
        IndentRole,
        QuoteLevelRole,
        HighlightedRole,
        MathUrlRole,
        MathWidthRole,
        MathHeightRole,
        MathStateRole,
        LocalImageRole,
        ContinuesRole,
    };
    Q_ENUM(Role)
    enum Kind {
        Paragraph = ContentBlock::Paragraph,
        Heading = ContentBlock::Heading,
        ListItem = ContentBlock::ListItem,
        Table = ContentBlock::Table,
        Code = ContentBlock::Code,
        Math = ContentBlock::Math,
        Rule = ContentBlock::Rule,
        Image = ContentBlock::Image,
    };
    Q_ENUM(Kind)
    enum MathState { MathPending, MathReady, MathFailed };
    Q_ENUM(MathState)

    static constexpr qsizetype kMaxShownChars = 200000;

    explicit MessageContentModel(QObject *parent = nullptr);

    // The note that ends a text shown cut, for a text of `totalChars`.
    static QString cutNote(qsizetype totalChars);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    qreal fontSize() const { return m_style.fontSize; }
    void setFontSize(qreal size);
    const QString &fontFamily() const { return m_fontFamily; }
    void setFontFamily(const QString &family);
    QColor textColor() const { return m_style.textColor; }
    void setTextColor(const QColor &color);
    QColor linkColor() const { return m_style.linkColor; }
    void setLinkColor(const QColor &color);
    QColor inlineCodeBackground() const { return m_style.inlineCodeBackground; }
    void setInlineCodeBackground(const QColor &color);
    bool darkTheme() const { return m_dark; }
    void setDarkTheme(bool dark);
    qreal textWidth() const { return m_textWidth; }
    void setTextWidth(qreal width);
    int count() const { return int(m_blocks.size()); }

    const QList<ContentBlock> &blocks() const { return m_blocks; }
    // How many leading blocks are final (kept while the reply streams).
    qsizetype frozenCount() const { return m_frozenCount; }

    // The Markdown source behind a selection of the rendered text.
    Q_INVOKABLE QString markdownForSelection(const QString &selectedText) const;
    Q_INVOKABLE void copyToClipboard(const QString &text) const;
    // Opens http, https and mailto links in the system's handler; anything
    // else is refused. Returns whether the link was handed on.
    Q_INVOKABLE bool openLink(const QString &url) const;

    // Made by QML: the text is parsed once every property is set.
    void classBegin() override { m_held = true; }
    void componentComplete() override;

Q_SIGNALS:
    void textChanged();
    void streamingChanged();
    void styleChanged();
    void countChanged();
    void textWidthChanged();

private:
    friend class MessageContentFinishQueue;

    void reparse(bool full);
    // Parses the blocks after the frozen ones; undoes a cut paragraph whose
    // rest no longer reads as its continuation.
    MarkdownBlockParser::Result parseTail(QStringView shown);
    // Cuts the open paragraph of a streamed tail that has grown long.
    void cutOpenParagraph(QStringView shown, MarkdownBlockParser::Result &tail);
    bool hasParagraphParts() const;
    // The whole parse after a reply ended, which puts cut paragraphs together.
    void finishParse();
    // The part of the text that is laid out.
    QStringView shownText() const { return QStringView(m_text).left(kMaxShownChars); }
    // Whether `text` keeps the frozen blocks' source as it is.
    bool keepsFrozenText(const QString &text) const;
    // Makes the rows from `base` on equal to `tail` with the fewest row changes.
    void applyTail(qsizetype base, const QList<ContentBlock> &tail);
    void onFormulaFinished(const QString &key);
    QString renderedHtml(const ContentBlock &block) const;
    QString inlineFormulaHtml(const QString &tex) const;
    QString mathUrl(const QString &tex, bool display, double *width, double *height, int *state) const;
    void restyle();

    QString m_text;
    bool m_streaming = false;
    bool m_dark = false;
    QString m_fontFamily;
    ContentStyle m_style;
    QList<ContentBlock> m_blocks;
    // The first m_frozenCount rows come from m_text before m_frozenOffset and
    // are final while the text only grows.
    qsizetype m_frozenCount = 0;
    qsizetype m_frozenOffset = 0;
    qreal m_textWidth = 0;
    // The paragraph being cut while it streams: where its Markdown starts and
    // the row of its first part (-1: none). The frozen offset is then the
    // start of its open rest.
    qsizetype m_cutOffset = -1;
    qsizetype m_cutRow = -1;
    // The length the open paragraph must reach before a cut is tried again.
    qsizetype m_nextCutAt = 0;
    bool m_held = false;
};

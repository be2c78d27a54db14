#include "Views/Cockpit/ReadmePanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

namespace {

// A document that never loads what a README points at: a project folder is
// outside input, and a line must not make the cockpit read files or images.
class InertDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

bool isLineSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedLine(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isLineSpace(line.at(begin)))
        ++begin;
    while (end > begin && isLineSpace(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

// Images become their alternative text, so the label that shows the HTML
// has nothing to fetch either.
void dropImages(QTextDocument &doc)
{
    QList<QTextFragment> images;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid() && it.fragment().charFormat().isImageFormat())
                images.append(it.fragment());
    // From the end, so the positions of the earlier ones stay right.
    QTextCursor cursor(&doc);
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        cursor.setPosition(it->position());
        cursor.setPosition(it->position() + it->length(), QTextCursor::KeepAnchor);
        cursor.insertText(it->charFormat().toolTip(), QTextCharFormat());
    }
}

QLabel *wrappingLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = wrappingLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

QLabel *inlineLabel(const QString &line, QWidget *parent, QStringList *links)
{
    auto *label = wrappingLabel(parent);
    label->setTextFormat(Qt::RichText);
    QStringList found;
    label->setText(ReadmeMarkdown::inlineHtml(line, &found));
    label->setFont(Style::font(TextStyle::Body));
    if (!found.isEmpty()) {
        // Links are followed by the panel, never by the label itself.
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        QWidget *owner = parent;
        while (owner && !qobject_cast<ReadmeMarkdown *>(owner))
            owner = owner->parentWidget();
        if (auto *markdown = qobject_cast<ReadmeMarkdown *>(owner))
            QObject::connect(label, &QLabel::linkActivated, markdown,
                             [markdown](const QString &href) { markdown->activate(href); });
    }
    if (links)
        links->append(found);
    return label;
}

QWidget *headingView(const QString &text, const QFont &font, int spaceAbove, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, spaceAbove, 0, 0);
    column->addWidget(plainLabel(text, font, box));
    return box;
}

QWidget *bulletView(const QString &text, QWidget *parent, QStringList *links)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *dot = CardFrames::label(QStringLiteral("•"), Style::font(TextStyle::Body),
                                  Style::foreground(Emphasis::Secondary), row);
    layout->addWidget(dot, 0, Qt::AlignTop);
    layout->addWidget(inlineLabel(text, row, links), 1);
    return row;
}

QWidget *codeView(const QString &code, QWidget *parent)
{
    auto *frame = new TintedFrame(6, 0.4, 0, parent);
    frame->setTint(Style::foreground(Emphasis::Quaternary));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *label = plainLabel(code, Style::monospaced(11), frame);
    label->setWordWrap(false);
    layout->addWidget(label);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return frame;
}

} // namespace

QList<ReadmeMarkdown::Piece> ReadmeMarkdown::split(const QString &text)
{
    QList<Piece> result;
    bool inCode = false;
    QStringList code;
    const auto flushCode = [&] {
        if (!code.isEmpty())
            result.append({Piece::Kind::Code, code.join(u'\n')});
        code.clear();
    };
    const QString fence = QStringLiteral("```");
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = trimmedLine(line);
        if (trimmed.startsWith(fence)) {
            if (inCode)
                flushCode();
            inCode = !inCode;
            continue;
        }
        if (inCode) {
            code.append(line);
            continue;
        }
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(QStringLiteral("### ")))
            result.append({Piece::Kind::Heading3, trimmed.mid(4)});
        else if (trimmed.startsWith(QStringLiteral("## ")))
            result.append({Piece::Kind::Heading2, trimmed.mid(3)});
        else if (trimmed.startsWith(QStringLiteral("# ")))
            result.append({Piece::Kind::Heading1, trimmed.mid(2)});
        else if (trimmed.startsWith(QStringLiteral("- ")) || trimmed.startsWith(QStringLiteral("* ")))
            result.append({Piece::Kind::Bullet, trimmed.mid(2)});
        else
            result.append({Piece::Kind::Paragraph, trimmed});
    }
    if (inCode)
        flushCode();
    return result;
}

QString ReadmeMarkdown::inlineHtml(const QString &line, QStringList *links)
{
    InertDocument doc;
    doc.setMarkdown(line, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                          | QTextDocument::MarkdownNoHTML));
    if (doc.isEmpty() && !line.isEmpty())
        return line.toHtmlEscaped();
    dropImages(doc);
    if (links) {
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            // One link split over several styled pieces counts once.
            QString previous;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                const QString href = format.isAnchor() ? format.anchorHref() : QString();
                if (!href.isEmpty() && href != previous)
                    links->append(href);
                previous = href;
            }
        }
    }
    return doc.toHtml();
}

QList<ReadmeMarkdown::Block> ReadmeMarkdown::blocks(const QString &text, QWidget *parent, QStringList *links)
{
    QList<Block> result;
    for (const Piece &piece : split(text)) {
        QWidget *view = nullptr;
        switch (piece.kind) {
        case Piece::Kind::Heading3:
            view = headingView(piece.text, Style::font(TextStyle::Headline), 4, parent);
            break;
        case Piece::Kind::Heading2:
            view = headingView(piece.text, Style::font(TextStyle::Title3, QFont::DemiBold), 6, parent);
            break;
        case Piece::Kind::Heading1:
            view = headingView(piece.text, Style::font(TextStyle::Title2, QFont::Bold), 6, parent);
            break;
        case Piece::Kind::Bullet:
            view = bulletView(piece.text, parent, links);
            break;
        case Piece::Kind::Paragraph:
            view = inlineLabel(piece.text, parent, links);
            break;
        case Piece::Kind::Code:
            view = codeView(piece.text, parent);
            break;
        }
        result.append({QUuid::createUuid(), view});
    }
    return result;
}

ReadmeMarkdown::ReadmeMarkdown(const QString &text, LinkOpener openLink, QWidget *parent)
    : QWidget(parent), m_text(text), m_openLink(std::move(openLink))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    for (const Block &block : blocks(text, this, &m_links))
        column->addWidget(block.view);
}

bool ReadmeMarkdown::isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool ReadmeMarkdown::activate(const QString &href) const
{
    // A README is outside text: its links may name files, other programs'
    // schemes or nothing at all; only web pages are opened.
    const QUrl url(href, QUrl::StrictMode);
    if (!isOpenable(url) || !m_openLink)
        return false;
    m_openLink(url);
    return true;
}

ReadmePanel::ReadmePanel(const QString &text, ReadmeMarkdown::LinkOpener openLink, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new Panel(this);
    outer->addWidget(panel);

    auto *title = new QWidget(panel);
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(QStringLiteral("doc.text"), 13, Style::foreground(Emphasis::Secondary), title));
    row->addWidget(CardFrames::label(QStringLiteral("README"), Style::font(TextStyle::Headline), QColor(), title));
    row->addStretch(1);
    panel->addWidget(title);

    m_markdown = new ReadmeMarkdown(text, std::move(openLink), panel);
    panel->addWidget(m_markdown);
}

} // namespace tolvar

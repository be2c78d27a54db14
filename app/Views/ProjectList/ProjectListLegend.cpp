/*
 * Lays out the whole legend once in the constructor, from the texts in ProjectListTexts, inside a
 * popup of fixed size that scrolls. Section blocks and their rows are tagged with object names and
 * properties, and rows() walks the widget tree by those tags instead of keeping a list of its own.
 * Hiding the popup leaves it and its content in place for the next time, and sends closed().
 */
#include "Views/ProjectList/ProjectListLegend.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/ProjectList/ProjectListTexts.h"

namespace tolvar {

namespace {

using Style::Emphasis;
using Style::TextStyle;

constexpr int kMargin = 16;
constexpr int kBlockSpacing = 14;

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the foreground colour, so color sets its tint; the
    // translucent mid-grey shows on light and dark backgrounds.
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,80);"));
    return line;
}

QLabel *wrapped(const QString &text, TextStyle style, QWidget *parent, const QColor &color = QColor())
{
    QLabel *label = PanelPieces::label(text, style, parent, color);
    label->setWordWrap(true);
    return label;
}

} // namespace

ProjectListLegend::ProjectListLegend(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("legendPopup"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so the wrapped labels break to fit it. With the
    // horizontal bar off, anything wider would be cut off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("legendContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kBlockSpacing);

    auto *stages = new QWidget(m_content);
    auto *stagesColumn = new QVBoxLayout(stages);
    stagesColumn->setContentsMargins(0, 0, 0, 0);
    stagesColumn->setSpacing(6);
    stagesColumn->addWidget(PanelPieces::label(ProjectListTexts::legendStagesTitle(), TextStyle::Headline, stages));
    stagesColumn->addWidget(wrapped(ProjectListTexts::legendStagesText(), TextStyle::Caption, stages));
    column->addWidget(stages);

    const QColor secondary = Style::foreground(Emphasis::Secondary, palette());
    for (const ProjectListTexts::LegendSection &section : ProjectListTexts::legendSections()) {
        column->addWidget(divider(m_content));
        auto *block = new QWidget(m_content);
        block->setObjectName(QStringLiteral("legendSection"));
        // rows() reads the title from this property, not from the heading label, so it has to be
        // set along with the object name.
        block->setProperty("sectionTitle", section.title);
        auto *lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(5);
        lines->addWidget(PanelPieces::label(section.title, TextStyle::Headline, block));
        for (const ProjectListTexts::LegendRow &row : section.rows) {
            auto *line = new QWidget(block);
            line->setObjectName(QStringLiteral("legendRow"));
            line->setProperty("symbol", row.symbol);
            auto *items = new QHBoxLayout(line);
            items->setContentsMargins(0, 0, 0, 0);
            items->setSpacing(8);
            auto *symbol = new SymbolLabel(row.symbol, Style::spec(TextStyle::Caption).points, secondary, line);
            // A fixed width lines up the texts of the rows: each starts 16 + 8 = 24 pixels in.
            symbol->setFixedWidth(16);
            items->addWidget(symbol, 0, Qt::AlignTop);
            items->addWidget(wrapped(row.text, TextStyle::Caption, line), 1);
            lines->addWidget(line);
        }
        column->addWidget(block);
    }
    column->addWidget(wrapped(ProjectListTexts::legendClosing(), TextStyle::Caption, m_content, secondary));
    // Takes up spare height, which would otherwise be spread among the blocks.
    column->addStretch(1);
    // The scroll area owns the content from here on. It is handed over after its layout is set, as
    // QScrollArea needs for the content to show.
    scroll->setWidget(m_content);
}

QStringList ProjectListLegend::lines() const
{
    return PanelPieces::visibleTexts(m_content);
}

QList<ProjectListLegend::Row> ProjectListLegend::rows() const
{
    QList<Row> out;
    for (const QWidget *block : m_content->findChildren<QWidget *>(QStringLiteral("legendSection"))) {
        // Searched within the block, so each line is paired with its own section's title. The
        // stages text and the closing line carry no such tag and are left out.
        for (const QWidget *line : block->findChildren<QWidget *>(QStringLiteral("legendRow"))) {
            const auto *text = line->findChild<QLabel *>();
            out.append({block->property("sectionTitle").toString(), line->property("symbol").toString(),
                        text ? text->text() : QString()});
        }
    }
    return out;
}

void ProjectListLegend::hideEvent(QHideEvent *event)
{
    // Tied to hiding, not to closeEvent(), so a plain hide() is reported as well.
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace tolvar

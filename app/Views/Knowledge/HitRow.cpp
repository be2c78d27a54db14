/*
 * Builds one search hit as a panel: name, detail and tags on the left, project, relevance and two
 * folder buttons in a narrow column on the right. Everything is laid out once in the constructor
 * from the values passed in, and parts without content are left out. Afterwards the row acts only
 * through its buttons, which hand the stored path to the store's cockpit hooks, so the store must
 * outlive the row.
 */
#include "Views/Knowledge/HitRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Services/Store/CockpitHooks.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/FlowLayout.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Symbols.h"
#include "Views/Knowledge/PortfolioTexts.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

// Cuts off rather than rounds, so 0.999 shows as 99 and only a full score reaches 100. Scores
// outside the range are clamped: -0.2 gives 0 and 1.2 gives 100.
int HitRow::relevanceOf(float score)
{
    const float percent = std::trunc(score * 100.0f);
    // Written as a negation because each comparison with NaN is false; "percent <= 0" would let
    // NaN through to the conversion below.
    if (!(percent > 0)) // also NaN
        return 0;
    // Limited while still a float, since converting a value too large for int is undefined.
    return int(std::min(percent, 100.0f));
}

// The strings and the capability are moved into the members, so the body must read the members;
// the parameters are empty or unspecified by then.
HitRow::HitRow(TolvarStore &store, QString project, QString path, Capability capability,
               std::optional<int> relevance, QWidget *parent)
    : QWidget(parent), m_store(store), m_project(std::move(project)), m_path(std::move(path)),
      m_capability(std::move(capability)), m_relevance(relevance)
{
    setObjectName(QStringLiteral("hitRow"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new Panel(this);
    outer->addWidget(panel);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    panel->addLayout(row);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    QLabel *name = PanelPieces::label(m_capability.name, TextStyle::Headline, panel);
    name->setObjectName(QStringLiteral("name"));
    // Plain text keeps markup characters in a name visible as typed instead of having the label
    // interpret them.
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    texts->addWidget(name);
    if (!m_capability.detail.isEmpty()) {
        QLabel *detail = PanelPieces::label(m_capability.detail, TextStyle::Subheadline, panel,
                                            Style::foreground(Emphasis::Secondary, palette()));
        detail->setObjectName(QStringLiteral("detail"));
        detail->setTextFormat(Qt::PlainText);
        detail->setWordWrap(true);
        texts->addWidget(detail);
    }
    // Without tags no container is made, as an empty one would still add the column's spacing.
    if (!m_capability.tags.isEmpty()) {
        auto *chips = new QWidget(panel);
        chips->setObjectName(QStringLiteral("tags"));
        auto *flow = new FlowLayout(6, chips);
        // The 2 pixels on top add to the column's spacing of 6, so the tags stand 8 pixels below
        // the text.
        flow->setContentsMargins(0, 2, 0, 0);
        for (const QString &tag : m_capability.tags)
        {
            auto *chip = new GlassChip(tag, chips);
            chip->setOnLightSurface(true);
            flow->addWidget(chip);
        }
        texts->addWidget(chips);
    }
    // The stretch of 1 gives the texts all the width that the fixed side column leaves.
    row->addLayout(texts, 1);

    auto *side = new QWidget(panel);
    // A fixed width lines the side columns up from row to row, however long the project names are.
    side->setFixedWidth(180);
    auto *sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(8);
    auto *projectRow = new QHBoxLayout;
    projectRow->setSpacing(5);
    projectRow->addStretch(1);
    projectRow->addWidget(new SymbolLabel(QStringLiteral("folder.fill"), Style::spec(TextStyle::Caption2).points,
                                          Style::foreground(Emphasis::Tertiary, palette()), side));
    // Created empty because the text is cut by the label's own font metrics, which are known once
    // the label has its style and weight.
    QLabel *projectName = PanelPieces::label(QString(), TextStyle::Callout, side, QColor(), QFont::Medium);
    projectName->setObjectName(QStringLiteral("project"));
    projectName->setTextFormat(Qt::PlainText);
    // One line: a long name is cut at its end rather than widen the column.
    projectName->setText(projectName->fontMetrics().elidedText(m_project, Qt::ElideRight, 160));
    // The full name stays reachable when the label shows a cut one. The limit of 160 leaves 20 of
    // the column's 180 pixels for the folder symbol and the gap of 5.
    projectName->setToolTip(m_project);
    projectRow->addWidget(projectName);
    sideColumn->addLayout(projectRow);
    // Tests whether a value is present, not whether it is above zero: a relevance of 0 is shown, a
    // missing one leaves no line.
    if (m_relevance) {
        QLabel *percent = PanelPieces::label(PortfolioTexts::relevance(*m_relevance), TextStyle::Caption2, side,
                                             Style::foreground(Emphasis::Tertiary, palette()));
        percent->setObjectName(QStringLiteral("relevance"));
        sideColumn->addWidget(percent, 0, Qt::AlignRight);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // Each button's callback holds its own copy of the path, while the hooks are looked up through
    // the store at the click, not now.
    const QString folder = m_path;
    auto *reveal = new ActionIcon(QStringLiteral("folder"), PortfolioTexts::revealTip(), false,
                                  [this, folder]() { m_store.environment().cockpit->openFolder(folder); }, side);
    reveal->setObjectName(QStringLiteral("finder"));
    buttons->addWidget(reveal);
    auto *editor = new ActionIcon(QStringLiteral("pencil.and.scribble"), PortfolioTexts::editorTip(), false,
                                  [this, folder]() { m_store.environment().cockpit->openEditor(folder); }, side);
    editor->setObjectName(QStringLiteral("editor"));
    buttons->addWidget(editor);
    sideColumn->addLayout(buttons);
    // Takes up spare height below the buttons, so the column's contents stay together at the top.
    sideColumn->addStretch(1);
    // Aligned to the top, so the project stays level with the name when a long detail makes the
    // row tall.
    row->addWidget(side, 0, Qt::AlignTop);
}

} // namespace tolvar

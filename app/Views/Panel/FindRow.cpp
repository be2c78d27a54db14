/*
 * Lays out one find as a wide button of up to three text lines with an action menu beside it. The
 * constructor does all the work from its own copy of the find, and the click and the menu entries
 * hand the find's id to the store. Nothing here listens for changes, so a row keeps its texts
 * until its owner replaces it.
 */
#include "Views/Panel/FindRow.h"

#include <QBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"

namespace tolvar {

namespace {

using Style::Emphasis;
using Style::TextStyle;

OneLineLabel *oneLine(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new OneLineLabel(parent);
    label->setText(text);
    label->setFont(Style::font(style));
    // The label lies over the button, so mouse events have to pass through it or a press on the
    // text would not reach the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

QString FindRow::titleLine(const Find &find)
{
    // A title "Rechnung" gives "✨ Rechnung". A raw value comes back unchanged, line breaks
    // included, so a caller that needs one line has to flatten it.
    return find.title ? QStringLiteral("✨ ") + *find.title : find.rawValue;
}

QString FindRow::relatedLine(const Find &find)
{
    if (find.related.isEmpty())
        return QString();
    const Find::Related &first = find.related.first();
    return QStringLiteral("→ ") + first.project + QStringLiteral(": ") + first.why;
}

FindRow::FindRow(TolvarStore &store, Find find, QWidget *parent)
    : QWidget(parent), m_store(store), m_find(std::move(find)), m_main(new PanelButton(true, this)),
      m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("findRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);

    m_main->content()->setSpacing(1);
    // A captured text may span lines; the row shows it on one.
    QString title = titleLine(m_find);
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_main->content()->addWidget(oneLine(title, TextStyle::Subheadline, m_main));
    if (m_find.summary) {
        auto *summary = new ClampedLabel(*m_find.summary, 2, m_main);
        summary->setFont(Style::font(TextStyle::Caption));
        Style::setTextColor(summary, Style::foreground(Emphasis::Secondary, palette()));
        m_main->content()->addWidget(summary);
    }
    if (!m_find.related.isEmpty()) {
        OneLineLabel *related = oneLine(relatedLine(m_find), TextStyle::Caption2, m_main);
        Style::setTextColor(related, Style::foreground(Emphasis::Tertiary, palette()));
        m_main->content()->addWidget(related);
    }
    m_main->setAccessibleName(title);
    // The tooltip keeps the raw value with its line breaks, even where the row shows a title
    // instead.
    m_main->setToolTip(m_find.rawValue);
    // The lambdas capture this copy of the id. With the row as their context object, the
    // connections end when the row is destroyed.
    const QUuid id = m_find.id;
    connect(m_main, &PanelButton::clicked, this, [this, id]() { m_store.openFind(id); });
    row->addWidget(m_main, 1, Qt::AlignTop);

    m_menu->addAction(QStringLiteral("Öffnen"), this, [this, id]() { m_store.openFind(id); });
    m_menu->addAction(QStringLiteral("Link kopieren"), this, [this, id]() { m_store.copyFindLink(id); });
    // Both wordings run the same store call; a title is taken as the sign of an earlier analysis.
    m_menu->addAction(m_find.title ? QStringLiteral("Neu analysieren") : QStringLiteral("Analysieren"), this,
                      [this, id]() { m_store.reanalyzeFind(id); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Später (7 Tage)"), this, [this, id]() { m_store.snoozeFind(id); });
    m_menu->addAction(QStringLiteral("Erledigt"), this, [this, id]() { m_store.markFindDone(id); });
    m_menu->addSeparator();
    QAction *remove = m_menu->addAction(QStringLiteral("Löschen"), this, [this, id]() { m_store.deleteFind(id); });
    PanelPieces::markDestructive(m_menu, remove);
    row->addWidget(PanelPieces::actionMenuButton(m_menu, this), 0, Qt::AlignTop);
}

} // namespace tolvar

/*
 * Lays out a wrapping strip of three stage counts, two batch buttons and two filter controls, and
 * brings them all up to date in one method, refresh(). New rows and clicks on the filters call it
 * directly, while the store's signals go through a deferred queue. The stage counts come from the
 * rows passed to setProjects(), but the batch buttons' numbers come from the store, so the two
 * need not add up. Filter values live behind the bindings: a control writes its binding first, and
 * refresh() then reads the binding back into the control.
 */
#include "Views/Cockpit/FunnelBar.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/FunnelBarTexts.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/FlowLayout.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

namespace {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

// The bar's row: its parts stand side by side and wrap onto further rows
// where the width ends, so the bar never grows wider than the list. The last
// `trailing` parts stand at the right edge while everything shares one
// row; each part is centred in the height of its row.
class FunnelRow : public FlowLayout
{
public:
    FunnelRow(int trailing, QWidget *parent) : FlowLayout(8, parent), m_trailing(trailing) {}

    // Lets the base class flow the parts, then corrects the result in two passes: centre each part
    // in its row, then push the trailing parts right if there is a single row. Hidden parts are
    // skipped throughout, as their geometry says nothing about the rows.
    void setGeometry(const QRect &rect) override
    {
        FlowLayout::setGeometry(rect);
        QList<QLayoutItem *> shown;
        for (int i = 0; i < count(); ++i) {
            if (!itemAt(i)->isEmpty())
                shown.append(itemAt(i));
        }
        if (shown.isEmpty())
            return;
        // Rows are the runs of parts with a common top.
        QList<qsizetype> rowStarts;
        // The rows have to be found before anything is centred: centring changes the tops by which
        // the runs are told apart.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (i == 0 || shown.at(i)->geometry().top() != shown.at(i - 1)->geometry().top())
                rowStarts.append(i);
        }
        // The end index closes the last run, so row r covers the indices from rowStarts[r] up to,
        // but not including, rowStarts[r + 1]. With five parts of which three fit the first row,
        // the list is 0, 3, 5.
        rowStarts.append(shown.size());
        for (qsizetype r = 0; r + 1 < rowStarts.size(); ++r) {
            int height = 0;
            for (qsizetype i = rowStarts.at(r); i < rowStarts.at(r + 1); ++i)
                height = std::max(height, shown.at(i)->geometry().height());
            for (qsizetype i = rowStarts.at(r); i < rowStarts.at(r + 1); ++i) {
                QLayoutItem *item = shown.at(i);
                // A part 20 high in a row 26 high moves down by (26 - 20) / 2 = 3; the tallest
                // part stays where it is.
                item->setGeometry(item->geometry().translated(0, (height - item->geometry().height()) / 2));
            }
        }
        // Two entries mean one row: its start and the closing end index. With more rows the parts
        // keep their flowed places.
        if (rowStarts.size() != 2)
            return;
        // The gap between the last shown part and the inner right edge. The trailing parts all
        // move by this same amount, which keeps the spacing between them. If none of them is
        // shown, the loop finds nothing to move.
        const int shift = rect.marginsRemoved(contentsMargins()).right() - shown.last()->geometry().right();
        // Counts from the back over all items, hidden ones included, so m_trailing refers to the
        // parts as added and not as shown. The lower bound of 0 covers a row with fewer parts than
        // that.
        for (int i = std::max(0, count() - m_trailing); i < count(); ++i) {
            if (!itemAt(i)->isEmpty())
                itemAt(i)->setGeometry(itemAt(i)->geometry().translated(std::max(0, shift), 0));
        }
    }

private:
    int m_trailing;
};

// A capsule filled with one colour behind its children.
class CapsuleFill : public QWidget
{
public:
    explicit CapsuleFill(QColor fill, QWidget *parent) : QWidget(parent), m_fill(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The radius follows the widget's size at each paint, so the capsule fits whatever its
        // children need.
        painter.fillPath(DesignKit::capsule(QRectF(rect())), m_fill);
    }

private:
    QColor m_fill;
};

// The retire-candidate switch: an archive box and its count on an orange
// capsule, stronger and outlined while the filter is on.
class CandidateButton : public QAbstractButton
{
public:
    explicit CandidateButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(Style::font(TextStyle::Caption));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Adds up what paintEvent() draws: 8 before the symbol, 4 between symbol and text, 8 after the
    // text. With a symbol 14 wide and a text of 90 that is 8 + 14 + 4 + 90 + 8 = 124. Change the
    // offsets in both methods together, or the text gets clipped or off centre.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int symbol = Symbols::side(Style::spec(TextStyle::Caption).points);
        return {8 + symbol + 4 + metrics.horizontalAdvance(text()) + 8, metrics.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor orange = Style::color(SystemColor::Orange, palette());
        // Inset by half the pen's width, so that the outline of the checked state is not cut at
        // the widget's edge.
        const QPainterPath shape = DesignKit::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.fillPath(shape, Style::withOpacity(orange, isChecked() ? 0.25 : 0.1));
        if (isChecked())
            painter.strokePath(shape, QPen(orange, 1));
        const qreal points = Style::spec(TextStyle::Caption).points;
        const QRectF symbolRect(8, 0, Symbols::side(points), height());
        Symbols::paint(painter, symbolRect, QStringLiteral("archivebox"), orange, points);
        painter.setPen(orange);
        painter.setFont(font());
        // The rectangle reaches beyond the right edge, which does no harm: the text is
        // left-aligned, so only the rectangle's start places it.
        painter.drawText(QRectF(symbolRect.right() + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        if (m_showsFocus && hasFocus())
            DesignKit::paintFocusRing(painter, *this, height() / 2.0);
    }

    // Remembers whether the focus came by keyboard, so that a mouse click draws no ring. The base
    // handler then asks for the repaint.
    void focusInEvent(QFocusEvent *event) override
    {
        m_showsFocus = DesignKit::isKeyboardFocus(event);
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        m_showsFocus = false;
        QAbstractButton::focusOutEvent(event);
    }

private:
    bool m_showsFocus = false;

};

// Makes a batch button with its icon but no text: the text holds a pending count and is set by
// refresh(). The icon takes the parent's button text colour as it is at creation.
QPushButton *batchButton(const QString &name, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFont(Style::font(TextStyle::Caption));
    button->setIcon(PanelPieces::symbolIcon(symbol, Style::spec(TextStyle::Caption).points,
                                            parent->palette().color(QPalette::ButtonText)));
    button->setAttribute(Qt::WA_MacSmallSize);
    return button;
}

} // namespace

// The stages are cumulative: a deep row also counts as triaged and discovered, so deep <= triaged
// <= discovered. One row in tier Discovered, one scored, one Deep and one retired give discovered
// 3, triaged 2, deep 1 and retired 1. A retired row leaves the loop early, so its retire
// suggestion is not counted either.
FunnelBar::Counts FunnelBar::count(const QList<PriorityProject> &projects)
{
    Counts counts;
    for (const PriorityProject &project : projects) {
        if (project.retired) {
            ++counts.retired;
            continue;
        }
        ++counts.discovered;
        if (project.tier != TolvarStore::Tier::Discovered)
            ++counts.triaged;
        if (project.tier == TolvarStore::Tier::Deep)
            ++counts.deep;
        if (project.retireSuggested)
            ++counts.suggestRetire;
    }
    return counts;
}

// Keeps a reference to the store, which therefore has to outlive the bar. All controls must exist
// before the closing refresh(), which writes to each of them.
FunnelBar::FunnelBar(TolvarStore &store, Binding hideRetired, Binding onlyRetireSuggested, QWidget *parent)
    : QWidget(parent), m_store(store), m_hideRetired(std::move(hideRetired)),
      m_onlyRetireSuggested(std::move(onlyRetireSuggested))
{
    setObjectName(QStringLiteral("funnelBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // The pipeline's stages, each with its arrow and batch button, then the
    // two filters; a stage and its button wrap together.
    auto *row = new FunnelRow(2, this);
    row->setContentsMargins(16, 6, 16, 6);
    // Adds one part to the row and returns its inner layout. The stage and its button go into that
    // layout, so the row sees them as a single item.
    const auto group = [this, row](bool arrow) {
        auto *part = new QWidget(this);
        auto *line = new QHBoxLayout(part);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        if (arrow)
            line->addWidget(new SymbolLabel(QStringLiteral("chevron.right"), Style::spec(TextStyle::Caption2).points,
                                            Style::foreground(Emphasis::Tertiary, palette()), part));
        row->addWidget(part);
        return line;
    };
    group(false)->addWidget(stage(FunnelBarTexts::discovered(), Style::foreground(Emphasis::Secondary, palette()),
                                  m_discovered));
    QHBoxLayout *triaged = group(true);
    triaged->addWidget(stage(FunnelBarTexts::triaged(), Style::color(SystemColor::Blue, palette()), m_triaged));
    m_triage = batchButton(QStringLiteral("triage"), QStringLiteral("brain"), this);
    m_triage->setToolTip(FunnelBarTexts::triageTip());
    triaged->addWidget(m_triage);
    QHBoxLayout *deep = group(true);
    deep->addWidget(stage(FunnelBarTexts::deep(), Style::color(SystemColor::Purple, palette()), m_deep));
    m_deepBatch = batchButton(QStringLiteral("deepBatch"), QStringLiteral("scope"), this);
    m_deepBatch->setToolTip(FunnelBarTexts::deepTip());
    deep->addWidget(m_deepBatch);

    m_candidates = new CandidateButton(this);
    m_candidates->setObjectName(QStringLiteral("candidates"));
    row->addWidget(m_candidates);
    m_hideRetiredBox = new QCheckBox(FunnelBarTexts::hideRetired(), this);
    m_hideRetiredBox->setObjectName(QStringLiteral("hideRetired"));
    m_hideRetiredBox->setFont(Style::font(TextStyle::Caption));
    row->addWidget(m_hideRetiredBox);

    // The triage is the store's fast scan of the selection (all projects
    // when none is ticked), not forced; the deep batch is the store's own.
    connect(m_triage, &QPushButton::clicked, this, [this]() { m_store.aiScan(false); });
    connect(m_deepBatch, &QPushButton::clicked, this,
            [this]() { m_store.deepAnalyzeAboveThreshold(kDeepThreshold, false); });
    // clicked comes from a click and not from setChecked(). Qt has already flipped the button by
    // now, but the binding's value is what gets inverted, and refresh() sets the button to match
    // it.
    connect(m_candidates, &QAbstractButton::clicked, this, [this]() {
        m_onlyRetireSuggested.set(!m_onlyRetireSuggested.get());
        refresh();
    });
    // Unlike clicked, toggled also fires on setChecked(), which is why refresh() blocks the box's
    // signals.
    connect(m_hideRetiredBox, &QCheckBox::toggled, this, [this](bool on) {
        m_hideRetired.set(on);
        refresh();
    });

    // Both signals go through the queue, so a burst of store changes does not rebuild the texts
    // once per signal.
    connect(&store, &TolvarStore::isScanningChanged, this, [this]() { m_queue.request(); });
    connect(&store, &TolvarStore::cachedFoldersChanged, this, [this]() { m_queue.request(); });
    refresh();
}

// Builds a tinted capsule with a number and its name. The number's label is handed back through
// `count`, which the constructor binds to a member, so that refresh() can write to it later; "0"
// is just its starting text.
QWidget *FunnelBar::stage(const QString &label, const QColor &color, QLabel *&count)
{
    auto *capsule = new CapsuleFill(Style::withOpacity(color, 0.1), this);
    auto *row = new QHBoxLayout(capsule);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(5);
    count = PanelPieces::label(QStringLiteral("0"), TextStyle::Callout, capsule, color, QFont::DemiBold);
    row->addWidget(count);
    row->addWidget(PanelPieces::label(label, TextStyle::Caption, capsule,
                                      Style::foreground(Emphasis::Secondary, palette())));
    capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return capsule;
}

void FunnelBar::setProjects(QList<PriorityProject> projects)
{
    m_projects = std::move(projects);
    refresh();
}

// Safe to repeat, as it derives each value anew from the rows, the store and the bindings. Each
// batch button shows from one waiting project on and is disabled while a scan runs.
void FunnelBar::refresh()
{
    m_counts = count(m_projects);
    m_discovered->setText(QString::number(m_counts.discovered));
    m_triaged->setText(QString::number(m_counts.triaged));
    m_deep->setText(QString::number(m_counts.deep));

    const bool scanning = m_store.isScanning();
    const int pendingTriage = m_store.pendingTriageCount();
    m_triage->setVisible(pendingTriage >= 1);
    m_triage->setText(FunnelBarTexts::triageButton(pendingTriage));
    m_triage->setEnabled(!scanning);
    const int pendingDeep = m_store.pendingDeepCount(kDeepThreshold);
    m_deepBatch->setVisible(pendingDeep >= 1);
    m_deepBatch->setText(FunnelBarTexts::deepButton(pendingDeep));
    m_deepBatch->setEnabled(!scanning);

    const bool only = m_onlyRetireSuggested.get();
    // The button hides when no row is suggested for retirement, but the binding is left alone: a
    // filter that is on stays on.
    m_candidates->setVisible(m_counts.suggestRetire >= 1);
    {
        const QSignalBlocker quiet(m_candidates);
        m_candidates->setChecked(only);
    }
    m_candidates->setText(FunnelBarTexts::candidates(m_counts.suggestRetire));
    m_candidates->setToolTip(FunnelBarTexts::candidatesTip(only));
    m_candidates->setAccessibleName(FunnelBarTexts::candidatesLabel(m_counts.suggestRetire));
    // sizeHint() measures the text, so a count going from 9 to 10 changes the width and the row
    // has to be laid out again.
    m_candidates->updateGeometry();
    m_candidates->update();

    m_hideRetiredBox->setVisible(m_counts.retired >= 1);
    {
        // Without the blocker, setChecked() would emit toggled, whose handler writes the binding
        // and calls refresh() again from inside this one.
        const QSignalBlocker quiet(m_hideRetiredBox);
        m_hideRetiredBox->setChecked(m_hideRetired.get());
    }
    m_hideRetiredBox->setToolTip(FunnelBarTexts::hideRetiredTip(m_counts.retired));
}

} // namespace tolvar

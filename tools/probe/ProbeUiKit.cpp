// `ui shot kit OUT.png`: a gallery of the design kit, every component in its
// main states under a small caption, on the window background.
// TOLVAR_PROBE_THEME=dark shows it on a dark palette.

#include "Probe.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "Views/Kit/DesignKit.h"
#include "Views/Kit/FlowLayout.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Style.h"

namespace {

using namespace tolvar;
using Style::Emphasis;
using Style::TextStyle;

// A faint rounded area that shows a layout's bounds. It paints its own fill
// and leaves the palette alone, so the components inside see the window's.
class Bounds : public QWidget
{
public:
    // The parent owns the widget. The radius is in Qt's logical pixels and is used for both axes
    // of the corners.
    Bounds(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is worked out from the palette at each paint, so the area follows the palette
        // it inherits from the gallery.
        painter.setBrush(Style::foreground(Emphasis::Quaternary, palette()));
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

// The text colour is taken from the parent's palette once, at creation. The parent must therefore
// have its final palette before the first caption is made.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup into a caption, so it appears letter for letter.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::font(TextStyle::Caption2));
    Style::setTextColor(label, Style::foreground(Emphasis::Secondary, parent->palette()));
    return label;
}

// A captioned cell of the gallery; the components go into the returned row.
QBoxLayout *cell(QGridLayout *grid, int row, int column, const QString &title, QWidget *parent,
                 bool vertical = false, int columnSpan = 1)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(6);
    box->addWidget(caption(title, parent));
    // The two layout classes are siblings, so the conditional has no common type until one branch
    // is cast to their base.
    QBoxLayout *items = vertical ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    items->setSpacing(8);
    box->addLayout(items);
    // Takes up spare height when a neighbour in the same row is taller, so the caption and its
    // items stay together at the top.
    box->addStretch(1);
    // The grid takes over the nested layouts. The returned row stays valid as long as the grid
    // does, and callers go on filling it after this call.
    grid->addLayout(box, row, column, 1, columnSpan, Qt::AlignTop);
    return items;
}

// Gathers the chips in one widget that wraps them over lines. Callers may create the chips without
// a parent.
QWidget *flowOf(const QList<QWidget *> &chips, qreal spacing, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *flow = new FlowLayout(spacing, holder);
    for (QWidget *chip : chips) {
        // From here on the holder owns the chip, so it is freed with the gallery.
        chip->setParent(holder);
        flow->addWidget(chip);
    }
    return holder;
}

QWidget *swatch(const QString &hex, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *fill = new RoundedFill(5, box);
    fill->setFixedSize(56, 22);
    // The raw text goes to the converter, blanks and all, because how it reads odd spellings is
    // what the swatch shows.
    fill->setFill(colorFromHex(hex, parent->palette()));
    column->addWidget(fill, 0, Qt::AlignHCenter);
    QString shown = hex;
    // A line break in the text would split the caption, so it is drawn as a visible sign. The
    // quotation marks added below make blanks at the ends visible: the third sample reads as a
    // blank, #0a84ff and the sign inside quotes.
    shown.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
    column->addWidget(caption(QLatin1Char('"') + shown + QLatin1Char('"'), box), 0, Qt::AlignHCenter);
    return box;
}

// Used both for the fixed width and for asking the height. The two must agree, or the height would
// be worked out for another line wrapping.
constexpr int kGalleryWidth = 820;

// Sets the roles named here for the active, inactive and disabled groups alike, as setColor does
// without a group. Other roles keep the values of the application's default palette.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x24, 0x24, 0x26));
    p.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    p.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    return p;
}

// Fills a four-part grid of sample cells plus one for the empty state, then sizes it. The caller
// owns the top widget, and through Qt's parent links that frees everything inside.
std::unique_ptr<QWidget> kitGallery()
{
    auto gallery = std::make_unique<QWidget>();
    QWidget *g = gallery.get();
    // Only the exact word "dark" switches. An unset variable reads as an empty text and leaves the
    // normal palette. This must come before any child is made, since captions and swatches read
    // the palette on creation.
    if (qEnvironmentVariable("TOLVAR_PROBE_THEME") == QLatin1String("dark"))
        g->setPalette(darkPalette());
    g->setAutoFillBackground(true);
    g->setFixedWidth(kGalleryWidth);
    auto *grid = new QGridLayout(g);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(22);
    // Equal stretch shares what the margins and the gap leave: 820 - 2 * 24 - 28 = 744, so 372 for
    // each column as long as the contents fit.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // A card as the cockpit builds it.
    QBoxLayout *panelCell = cell(grid, 0, 0, QStringLiteral("Panel · SectionHeader · Metric · Pill in FlowLayout"), g);
    auto *panel = new Panel(g);
    panel->addWidget(new SectionHeader(QStringLiteral("Architektur"), QStringLiteral("Überblick"), panel));
    auto *body = new QLabel(QStringLiteral("Menüleisten-App mit Store, Scanner und Agent-Brücken."), panel);
    // Wrapping makes the label's height depend on its width, which is one reason the final height
    // is asked for by width.
    body->setWordWrap(true);
    body->setFont(Style::font(TextStyle::Callout));
    panel->addWidget(body);
    auto *metrics = new QHBoxLayout;
    metrics->setSpacing(20);
    metrics->addWidget(new Metric(QStringLiteral("Score"), QStringLiteral("82"), panel));
    metrics->addWidget(new Metric(QStringLiteral("Commits"), QStringLiteral("1204"), panel));
    metrics->addWidget(new Metric(QStringLiteral("Zuletzt"), QStringLiteral("vor 3 Tagen"), panel));
    metrics->addStretch(1);
    panel->addLayout(metrics);
    QList<QWidget *> tags;
    // The words include letters outside ASCII, so the bytes are read as UTF-8. The pills have no
    // parent until flowOf gives them one.
    for (const char *tag : {"Qt", "SQLite", "KI-Agent", "Menüleiste", "Git", "Benachrichtigungen", "JSON"})
        tags.append(new Pill(QString::fromUtf8(tag)));
    panel->addWidget(flowOf(tags, 6, panel));
    panel->addWidget(new GemBadge(87, panel));
    panelCell->addWidget(panel);

    // A vertical cell, because several component groups are stacked here, each under a caption of
    // its own.
    QBoxLayout *right = cell(grid, 0, 1, QStringLiteral("SectionHeader"), g, true);
    right->addWidget(new SectionHeader(QStringLiteral("Roadmap"), QStringLiteral("Nächste Schritte"), g));
    right->addSpacing(10);
    right->addWidget(caption(QStringLiteral("ActionIcon · aktiv, aktiv, deaktiviert"), g));
    auto *icons = new QHBoxLayout;
    icons->setSpacing(6);
    icons->addWidget(new ActionIcon(QStringLiteral("doc.text"), QStringLiteral("README öffnen"), false, {}, g));
    icons->addWidget(new ActionIcon(QStringLiteral("terminal"), QStringLiteral("Terminal"), false, {}, g));
    // The third argument is true only for this icon, the one the caption calls "deaktiviert".
    icons->addWidget(new ActionIcon(QStringLiteral("trash"), QStringLiteral("Löschen"), true, {}, g));
    icons->addStretch(1);
    right->addLayout(icons);
    right->addSpacing(10);
    right->addWidget(caption(QStringLiteral("FavoriteRating · keine, 3, 5 (18 pt)"), g));
    // The empty optional is the "keine" of the caption: no rating at all, as opposed to a rating
    // of some number.
    for (const std::optional<int> value : {std::optional<int>(), std::optional<int>(3), std::optional<int>(5)})
        right->addWidget(new FavoriteRating(value, 18, {}, g));
    right->addSpacing(10);
    right->addWidget(caption(QStringLiteral("Metric"), g));
    auto *moreMetrics = new QHBoxLayout;
    moreMetrics->setSpacing(20);
    moreMetrics->addWidget(new Metric(QStringLiteral("Potenzial"), QStringLiteral("7/10"), g));
    moreMetrics->addWidget(new Metric(QStringLiteral("Nachfrage"), QStringLiteral("hoch"), g));
    moreMetrics->addStretch(1);
    right->addLayout(moreMetrics);

    QBoxLayout *stale = cell(grid, 1, 0, QStringLiteral("StaleBadge · -3, 13, 14, 59, 60, 400 Tage"), g);
    QList<QWidget *> staleBadges;
    // 13 and 14 as well as 59 and 60 stand side by side, so a change of look between neighbouring
    // values can be seen at once. -3 shows what a negative count of days does.
    for (const int days : {-3, 13, 14, 59, 60, 400})
        staleBadges.append(new StaleBadge(days));
    stale->addWidget(flowOf(staleBadges, 6, g));

    QBoxLayout *gems = cell(grid, 1, 1, QStringLiteral("GemBadge · 92, 80, 79, 60, 59, 0"), g);
    // Again neighbouring pairs, 80 and 79, 60 and 59, with a high score before them and zero as
    // the lower end.
    for (const int score : {92, 80, 79, 60, 59, 0})
        gems->addWidget(new GemBadge(score, g));
    gems->addStretch(1);

    QBoxLayout *pills = cell(grid, 2, 0, QStringLiteral("Pill"), g);
    for (const char *text : {"Entdeckt", "Bewertet", "Tief", "macOS-Idee"})
        pills->addWidget(new Pill(QString::fromUtf8(text), g));
    pills->addStretch(1);

    QBoxLayout *colors = cell(grid, 2, 1, QStringLiteral("Farbe aus Hex-Text (ungültig: Lila)"), g);
    // The spellings differ on purpose: with and without #, blanks and a line break around the
    // digits, three digits, an 0x prefix, and a blank in the middle.
    for (const char *hex : {"#bf5af2", "34C759", " #0a84ff\n", "#fff", "0xff9500", "#12 345"})
        colors->addWidget(swatch(QString::fromUtf8(hex), g));
    colors->addStretch(1);

    QBoxLayout *flow = cell(grid, 3, 0, QStringLiteral("FlowLayout · Abstand 4, Breite 300, ein Chip breiter als die Zeile"), g,
                            false, 2);
    QList<QWidget *> chips;
    for (const char *text : {"Capability-Suche", "Tag-Karte", "Resonanz", "Funde", "Cluster", "Verdikt"})
        chips.append(new Pill(QString::fromUtf8(text)));
    // Longer than the 300 pixels of the frame, to show what the layout does with a chip that fits
    // on no line.
    auto *wide = new Pill(QStringLiteral("Ein sehr langer Chip, der breiter ist als die ganze Zeile des Layouts"));
    // Index 3 puts it between "Resonanz" and "Funde", so there are chips both before and after the
    // overlong one.
    chips.insert(3, wide);
    chips.append(new StaleBadge(21));
    auto *frame = new Bounds(8, g);
    auto *frameBox = new QVBoxLayout(frame);
    // Without margins the flow gets the frame's full 300 pixels, the width named in the caption.
    frameBox->setContentsMargins(0, 0, 0, 0);
    QWidget *chipFlow = flowOf(chips, 4, frame);
    frameBox->addWidget(chipFlow);
    frame->setFixedWidth(300);
    flow->addWidget(frame, 0, Qt::AlignTop);
    // Takes the rest of the two-column cell, so the frame stays at the left.
    flow->addStretch(1);

    QBoxLayout *empty = cell(grid, 4, 0, QStringLiteral("EmptyTabState"), g, false, 2);
    auto *emptyFrame = new Bounds(12, g);
    auto *emptyBox = new QVBoxLayout(emptyFrame);
    emptyBox->setContentsMargins(0, 0, 0, 0);
    emptyBox->addWidget(new EmptyTabState(QStringLiteral("tray"), QStringLiteral("Noch keine Funde"),
                                          QStringLiteral("Kopiere einen Link und drücke Super+⇧M, um ihn hier zu sammeln."),
                                          emptyFrame));
    empty->addWidget(emptyFrame);

    // The chips and wrapped texts make the height depend on the width.
    gallery->resize(kGalleryWidth, gallery->heightForWidth(kGalleryWidth));
    return gallery;
}

// The gallery needs no data, so the store is ignored.
const probe::ShotKind kitShot("kit", [](TolvarStore &) { return kitGallery(); });

} // namespace

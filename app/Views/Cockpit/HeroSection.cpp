/*
 * Builds the coloured lead section of a project's page: the suggested next step with its reason, a
 * row of figures, and buttons that open the editor or start an agent. The constructor turns the
 * report into labels, chip, stats and buttons, and clicks go out through the callbacks in Actions.
 * The texts are white whatever the accent, so paintEvent() darkens the accent until they can be
 * read on it. The chip, stat and button classes used here are implemented alongside, each painting
 * or laying out itself.
 */
#include "Views/Cockpit/HeroSection.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Cockpit/CockpitTexts.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/ShapedLabel.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

namespace {

using Style::TextStyle;

QColor white(qreal opacity)
{
    return Style::withOpacity(QColor(Qt::white), opacity);
}

// Wraps the text, so a long sentence from the report adds lines and does not force the section
// wider.
QLabel *heroLabel(const QString &text, TextStyle style, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    QLabel *label = PanelPieces::label(text, style, parent, color, weight);
    label->setWordWrap(true);
    return label;
}

// The least contrast of the white texts on the accent: a little above the
// guidelines' 4.5:1, as the drawn pixels are rounded and antialiased.
constexpr double kHeroContrast = 4.8;

// The chip's and the quiet button's glass (white at 0.22) over `ground`.
QColor glassOver(const QColor &ground)
{
    // Blends each channel as ground * 0.78 + 0.22: a channel of 0.2 becomes 0.376. The result is
    // opaque, so a contrast can be measured against it. Keep the 0.22 equal to the quiet button's
    // fill in HeroButton::paintEvent().
    const float g = 0.22f;
    return QColor::fromRgbF(float(ground.redF()) * (1 - g) + g, float(ground.greenF()) * (1 - g) + g,
                            float(ground.blueF()) * (1 - g) + g);
}

// sizeHint() and paintEvent() both build on these numbers, so the measured and the drawn button
// stay in step.
constexpr int kButtonPadX = 14;
constexpr int kButtonPadY = 7;
constexpr int kButtonIconGap = 6;
constexpr qreal kButtonIconPoints = 13;

} // namespace

// -- GlassChip --------------------------------------------------------------------

GlassChip::GlassChip(const QString &text, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    // Lists show the same few chip texts on card after card: measured and
    // drawn once per text and font.
    auto *label = new ShapedLabel(text, this);
    label->setFont(Style::font(TextStyle::Caption, QFont::Medium));
    Style::setTextColor(label, QColor(Qt::white));
    // Mouse events pass through the label and reach the chip itself.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text = label;
    row->addWidget(m_text);
}

QString GlassChip::text() const
{
    return m_text->text();
}

void GlassChip::setText(const QString &text)
{
    // An unchanged text returns early and spares the layout around the chip a new pass.
    if (m_text->text() == text)
        return;
    m_text->setText(text);
    // The capsule's size follows its text: the layout the chip stands in
    // asks again, not from what it kept of the old text.
    layout()->invalidate();
    updateGeometry();
}

void GlassChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the rim's width of 0.5, so the stroke ends exactly at the widget's edge.
    const QPainterPath shape = DesignKit::capsule(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    // On a light surface a fill of faint white would leave the white text without contrast, so a
    // slate fill takes its place.
    painter.fillPath(shape, m_onLight ? QColor::fromRgbF(0.27f, 0.31f, 0.42f, 0.78f) : white(0.2));
    painter.strokePath(shape, QPen(white(0.3), 0.5));
}

void GlassChip::setOnLightSurface(bool light)
{
    if (m_onLight == light)
        return;
    m_onLight = light;
    // A repaint is enough, as the surface changes the fill but not the size.
    update();
}

// -- HeroStat ---------------------------------------------------------------------

HeroStat::HeroStat(const QString &label, const QString &value, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    m_label = PanelPieces::label(label, TextStyle::Caption2, this, white(0.7));
    m_value = PanelPieces::label(value, TextStyle::Subheadline, this, QColor(Qt::white), QFont::DemiBold);
    column->addWidget(m_label, 0, Qt::AlignHCenter);
    column->addWidget(m_value, 0, Qt::AlignHCenter);
}

QString HeroStat::label() const
{
    return m_label->text();
}

QString HeroStat::value() const
{
    return m_value->text();
}

// -- HeroButton -------------------------------------------------------------------

HeroButton::HeroButton(const QString &title, const QString &icon, bool prominent, std::function<void()> action,
                       QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_prominent(prominent)
{
    // The title is stored as the button's text, which sizeHint() measures and paintEvent() draws.
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the focus where it was: a page holding the focus waits
    // with its rebuild until the focus leaves.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Style::font(TextStyle::Callout, QFont::DemiBold));
    connect(this, &QAbstractButton::clicked, this, [action]() {
        if (action)
            action();
    });
}

QSize HeroButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Symbol, gap and text side by side; the padding is added on both sides below. With a symbol
    // of 16 and a text of 100 the width is 16 + 6 + 100 + 28 = 150.
    const int width = Symbols::side(kButtonIconPoints) + kButtonIconGap + metrics.horizontalAdvance(text());
    return {width + 2 * kButtonPadX, metrics.height() + 2 * kButtonPadY};
}

void HeroButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.75);
    const QPainterPath shape = DesignKit::capsule(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    painter.fillPath(shape, m_prominent ? QColor(Qt::white) : white(0.22));
    // The prominent button is solid white, so its rim is fully transparent; the quiet one needs
    // the brighter rim to stand out from the gradient.
    painter.strokePath(shape, QPen(m_prominent ? white(0) : white(0.35), 0.5));
    const QColor ink = m_prominent ? Style::withOpacity(QColor(Qt::black), 0.85) : QColor(Qt::white);
    const QFontMetrics metrics(font());
    const int symbolSide = Symbols::side(kButtonIconPoints);
    const QRectF symbol(kButtonPadX, (height() - symbolSide) / 2.0, symbolSide, symbolSide);
    Symbols::paint(painter, symbol, m_icon, ink, kButtonIconPoints);
    painter.setPen(ink);
    painter.setFont(font());
    // What remains after the left padding, symbol, gap and right padding. At the hinted size this
    // is exactly the text's measured width.
    const QRectF textRect(symbol.right() + kButtonIconGap, 0, width() - symbol.right() - kButtonIconGap - kButtonPadX,
                          height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_showsFocus && hasFocus()) {
        // Undoes the fading of a pressed button, so that the focus ring keeps its full strength.
        painter.setOpacity(1);
        DesignKit::paintFocusRing(painter, *this, height() / 2.0);
    }
}

void HeroButton::focusInEvent(QFocusEvent *event)
{
    // The ring is for keyboard focus. The flag is kept because paintEvent() can ask hasFocus() but
    // not how the focus came.
    m_showsFocus = DesignKit::isKeyboardFocus(event);
    QAbstractButton::focusInEvent(event);
}

void HeroButton::focusOutEvent(QFocusEvent *event)
{
    m_showsFocus = false;
    QAbstractButton::focusOutEvent(event);
}

// -- HeroSection ------------------------------------------------------------------

HeroSection::HeroSection(const ReEntryReport &report, const TolvarStore::FolderCache &project,
                         const QString &agentName, const QString &agentTool, Actions actions, QWidget *parent)
    : QWidget(parent),
      m_color(colorFromHex(report.accent.value_or(CockpitTexts::defaultAccent())))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    m_caption = heroLabel(CockpitTexts::heroCaption(), TextStyle::Caption, QFont::DemiBold, white(0.8), this);
    // A missing action or reason shows a placeholder text, while an empty string from the report
    // is shown as it is, as an empty line.
    m_action = heroLabel(report.reEntryAction.value_or(CockpitTexts::missing()), TextStyle::Title3, QFont::Bold,
                         QColor(Qt::white), this);
    m_reason = heroLabel(report.reEntryWhy.value_or(CockpitTexts::missing()), TextStyle::Subheadline,
                         Style::spec(TextStyle::Subheadline).weight, white(0.85), this);
    column->addWidget(m_caption);
    column->addWidget(m_action);
    column->addWidget(m_reason);

    auto *figures = new QHBoxLayout;
    figures->setSpacing(12);
    m_chip = new GlassChip(CockpitTexts::effortChip(report.reEntryEffort), this);
    figures->addWidget(m_chip, 0, Qt::AlignVCenter);
    // Without project data, or without a figure for the stale days, the stat reads as 0 days.
    const qint64 dormant = project.data ? project.data->git.staleDays.value_or(0) : 0;
    m_stats = {new HeroStat(CockpitTexts::dormantLabel(), CockpitTexts::dormantDays(dormant), this),
               new HeroStat(CockpitTexts::easeLabel(), CockpitTexts::easeWord(report.resumptionEase), this),
               new HeroStat(CockpitTexts::healthLabel(), CockpitTexts::health(report.overallGemScore.value_or(0)),
                            this)};
    for (HeroStat *stat : m_stats)
        figures->addWidget(stat, 0, Qt::AlignVCenter);
    figures->addStretch(1);
    column->addLayout(figures);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 2, 0, 0);
    // `project` and `report` are references that may be gone when a button is clicked, so the
    // handlers capture copies of the path, the action and the tool.
    const QString path = project.path;
    m_buttons.append(new HeroButton(CockpitTexts::editorButton(), QStringLiteral("chevron.left.forwardslash.chevron.right"),
                                    true, [actions, path]() {
                                        if (actions.openEditor)
                                            actions.openEditor(path);
                                    },
                                    this));
    // The agent is given the action as its task, so the button appears only for a real, non-empty
    // one. The placeholder shown in the label is not passed on.
    if (report.reEntryAction && !report.reEntryAction->isEmpty()) {
        const QString action = *report.reEntryAction;
        m_buttons.append(new HeroButton(CockpitTexts::agentButton(agentName), QStringLiteral("sparkles"), false,
                                        [actions, path, action, agentTool]() {
                                            if (actions.startAgent)
                                                actions.startAgent(path, action, agentTool);
                                        },
                                        this));
    }
    // Laid out in the order they were appended: the editor first, then the agent if there is one.
    for (HeroButton *button : m_buttons)
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
}

QString HeroSection::caption() const
{
    return m_caption->text();
}

QString HeroSection::actionLine() const
{
    return m_action->text();
}

QString HeroSection::reasonLine() const
{
    return m_reason->text();
}

QString HeroSection::chipText() const
{
    return m_chip->text();
}

void HeroSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // The accent's gradient towards its lighter end, both ends deep enough
    // for the faintest white text (the figures' labels, the chip's and the
    // quiet button's text on their glass) to read on them.
    const QColor window = palette().color(QPalette::Window);
    const auto readable = [](QColor ground) {
        // The first step settles the faint white text directly on the ground. The loop then
        // handles the text on glass, which is lighter than the ground and so needs a deeper one.
        ground = Style::deepenedFor(ground, white(0.7), kHeroContrast);
        // Each round divides the brightness by 1.04, so 0.80 becomes about 0.77. The limit of 0.05
        // ends the loop for a colour already close to black.
        while (Style::inkContrast(Qt::white, glassOver(ground)) < kHeroContrast && ground.valueF() > 0.05)
            ground = ground.darker(104);
        return ground;
    };
    const qreal a = 0.6;
    // Mixes 60 % accent with 40 % window colour: a channel of 0.5 over a white window gives 0.5 *
    // 0.6 + 1.0 * 0.4 = 0.7. Mixing here, and not painting with alpha, gives readable() the true
    // colour to measure. The window colour is read at each paint, so the far end follows the
    // palette.
    const QColor faded = QColor::fromRgbF(float(m_color.redF() * a + window.redF() * (1 - a)),
                                          float(m_color.greenF() * a + window.greenF() * (1 - a)),
                                          float(m_color.blueF() * a + window.blueF() * (1 - a)));
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    // Each end is deepened on its own, so a pale far end can be darkened more than the accent
    // itself.
    gradient.setColorAt(0, readable(m_color));
    gradient.setColorAt(1, readable(faded));
    painter.fillPath(DesignKit::continuousRoundedRect(area, 24), gradient);
}

} // namespace tolvar

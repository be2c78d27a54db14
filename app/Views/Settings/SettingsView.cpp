#include "Views/Settings/SettingsView.h"

#include <QAbstractButton>
#include <algorithm>
#include <QEvent>
#include <QFocusEvent>
#include <QResizeEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "Views/Kit/PaintedText.h"
#include "Views/Kit/Symbols.h"
#include "Views/Settings/SettingsPanes.h"

namespace tolvar {

namespace {

using Style::Emphasis;
using Style::TextStyle;

constexpr int kSidebarWidth = 200;
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 420;

// The sidebar's translucent bar material: a faint veil of the text colour
// over the window colour, so it reads on light and dark themes.
QColor sidebarVeil(const QPalette &palette)
{
    return Style::withOpacity(Style::foreground(Emphasis::Quaternary, palette), 0.35);
}

// The sidebar as drawn: the veil over the window.
QColor sidebarColor(const QPalette &palette)
{
    return Style::over(sidebarVeil(palette), palette.color(QPalette::Window));
}

class SettingsSidebar : public QWidget
{
public:
    explicit SettingsSidebar(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), sidebarVeil(palette()));
    }
};

// The hairline between the sidebar and the pane.
class SettingsSidebarDivider : public QWidget
{
public:
    explicit SettingsSidebarDivider(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Style::foreground(Emphasis::Tertiary, palette()));
    }
};

// The pane of `section` over `store`, already refreshed.
SettingsPane *makePane(TolvarStore &store, SettingsView::Section section, QWidget *parent = nullptr)
{
    SettingsPane *pane = nullptr;
    switch (section) {
    case SettingsView::Section::Allgemein:
        pane = new SettingsGeneralPane(store, parent);
        break;
    case SettingsView::Section::Folder:
        pane = new SettingsFoldersPane(store, parent);
        break;
    case SettingsView::Section::Provider:
        pane = new SettingsProviderPane(store, parent);
        break;
    case SettingsView::Section::Github:
        pane = new SettingsGitHubPane(store, parent);
        break;
    case SettingsView::Section::Benachrichtigungen:
        pane = new SettingsNotificationsPane(store, parent);
        break;
    }
    pane->refresh();
    return pane;
}

} // namespace

// One sidebar entry: the section's symbol and title in the callout style;
// the selected one in the accent colour on a 15 % accent fill (lightened or
// darkened as far as it takes to read there).
class SettingsSidebarButton : public QAbstractButton, public PaintsText
{
public:
    SettingsSidebarButton(SettingsView::Section section, QWidget *parent)
        : QAbstractButton(parent), m_section(section)
    {
        const QString title = SettingsView::title(section);
        setObjectName(QStringLiteral("section:") + title);
        setText(title);
        setAccessibleName(QStringLiteral("Einstellungen: ") + title);
        setCheckable(true);
        setAutoExclusive(true);
        setFocusPolicy(Qt::TabFocus);
        setFont(Style::font(TextStyle::Callout));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    SettingsView::Section section() const { return m_section; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int symbolWidth = Symbols::side(Style::spec(TextStyle::Callout).points) + 4;
        // Two pixels spare: eliding measures the text its own way.
        return {10 + symbolWidth + 6 + metrics.horizontalAdvance(text()) + 2 + 10, std::max(metrics.height(), 16) + 12};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        const QColor fill = Style::withOpacity(accent, 0.15);
        // The accent as the label's colour where it reads on its own fill
        // over the sidebar; a deep accent on a dark theme is lightened.
        const QColor ink = isChecked() ? Style::readableOn(accent, Style::over(fill, sidebarColor(palette())))
                                       : Style::foreground(Emphasis::Primary, palette());
        if (isChecked()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 7, 7);
            painter.fillPath(path, fill);
        }
        if (hasFocus() && m_keyboardFocus) {
            painter.setPen(QPen(Style::withOpacity(accent, 0.6), 1));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        }
        const qreal points = Style::spec(TextStyle::Callout).points;
        const QRectF symbolRect(10, 0, Symbols::side(points) + 4, height());
        Symbols::paint(painter, symbolRect, SettingsView::symbol(m_section), ink, points);
        painter.setPen(ink);
        painter.setFont(font());
        const PaintedText title = paintedTexts().first();
        painter.drawText(title.frame, int(title.alignment), title.shown);
    }

public:
    QList<PaintedText> paintedTexts() const override
    {
        const qreal points = Style::spec(TextStyle::Callout).points;
        const int symbolRight = qRound(10 + qreal(Symbols::side(points)) + 4);
        const QRect textRect(symbolRight + 6, 0, width() - symbolRight - 16, height());
        return {PaintedText{text(), fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()), textRect,
                            font(), Qt::AlignVCenter | Qt::AlignLeft}};
    }

protected:

    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractButton::resizeEvent(event);
        // A title the sidebar's width shortens shows whole as its tooltip.
        const PaintedText title = paintedTexts().first();
        setToolTip(title.shown == title.text ? QString() : title.text);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        // The ring only for keyboard focus, not for the window's first focus.
        m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }

private:
    SettingsView::Section m_section;
    bool m_keyboardFocus = false;
};

// -- the view -----------------------------------------------------------------------

SettingsView::SettingsView(TolvarStore &store, QWidget *parent) : QWidget(parent), m_store(&store)
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    buildLayout();
    for (auto signal : {&TolvarStore::configChanged, &TolvarStore::cachedFoldersChanged,
                        &TolvarStore::isScanningChanged, &TolvarStore::statusMessageChanged,
                        &TolvarStore::githubInventoryChanged, &TolvarStore::inventoryLoadingChanged,
                        &TolvarStore::inventoryDateChanged})
        connect(&store, signal, this, &SettingsView::scheduleRefresh);
    showPane();
}

SettingsView::~SettingsView() = default;

void SettingsView::buildLayout()
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *sidebar = new SettingsSidebar(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(2);
    for (const Section section : allSections()) {
        auto *button = new SettingsSidebarButton(section, sidebar);
        button->setChecked(section == m_selection);
        connect(button, &QAbstractButton::clicked, this, [this, section]() { setSelection(section); });
        column->addWidget(button);
        m_buttons.append(button);
    }
    column->addStretch(1);
    row->addWidget(sidebar);

    auto *line = new SettingsSidebarDivider(this);
    line->setObjectName(QStringLiteral("sidebarDivider"));
    line->setFixedWidth(1);
    row->addWidget(line);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("detail"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    row->addWidget(m_scroll, 1);
}

void SettingsView::setSelection(Section section)
{
    for (SettingsSidebarButton *button : m_buttons)
        button->setChecked(button->section() == section);
    if (section == m_selection && m_detail)
        return;
    m_selection = section;
    showPane();
}

void SettingsView::showPane()
{
    if (!m_store)
        return;
    // A fresh pane per selection: panes keep nothing worth carrying over.
    SettingsPane *pane = makePane(*m_store, m_selection);
    m_scroll->setWidget(pane); // deletes the previous pane
    m_scroll->viewport()->setAutoFillBackground(false);
    pane->setAutoFillBackground(false);
    m_detail = pane;
}

void SettingsView::scheduleRefresh()
{
    m_refreshQueue.request();
}

void SettingsView::refresh()
{
    if (m_detail && m_store)
        m_detail->refresh();
}

void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A theme switch: the panes take their colours from the palette when
    // they are built, so the pane on show is built again.
    if (event->type() == QEvent::PaletteChange && m_detail)
        QTimer::singleShot(0, this, &SettingsView::showPane);
}

} // namespace tolvar

/*
 * Builds the whole panel once in a scroll area and from then on brings it up to date through
 * refresh, which reads the store anew and changes texts, visibility and rows. Store and hot key
 * signals lead to queueRefresh, which asks for a refresh while the panel is visible and otherwise
 * leaves a mark that showEvent acts on. Rows are replaced when their data differs from what was
 * last shown and the user is not in that list; a refused list makes refresh try again by timer.
 * Buttons that open a window are registered with follow, so refresh can enable or disable them.
 */
#include "Views/Panel/MenuBarPanel.h"

#include <QBoxLayout>
#include <algorithm>
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include "Platform/HotKeyStatus.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Panel/FindRow.h"
#include "Views/Panel/MorningCard.h"

namespace tolvar {

namespace {

// Buttons side by side while their texts fit the panel's width, one below
// the other where they do not (a large desktop font): the panel keeps its
// fixed width and every button its whole text. It places its buttons
// itself, since a layout's answer would stand in for its height for a width.
class FlexRow : public QWidget
{
public:
    explicit FlexRow(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // Buttons appear in the order they are added. The row becomes their parent, and updateGeometry
    // tells the surrounding layout that the size hints have changed.
    void add(QWidget *button)
    {
        button->setParent(this);
        m_buttons.append(button);
        updateGeometry();
    }

    // The narrowest useful width is that of the widest button. With two or more buttons of some
    // width this is less than one line needs, so the height returned is the stacked one.
    QSize minimumSizeHint() const override
    {
        int width = 0;
        for (const QWidget *button : shown())
            width = std::max(width, button->sizeHint().width());
        return {width, heightFor(width)};
    }
    // Asks for room for one line: text widths of 100 and 140 give 100 + 140 + 8 = 248.
    QSize sizeHint() const override { return {sideBySideWidth(), heightFor(sideBySideWidth())}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const QList<QWidget *> buttons = shown();
        if (buttons.isEmpty())
            return;
        // This is the same limit heightFor uses, so the placing matches the height the layout was
        // told. The two must change together, or buttons would be cut off or leave a gap.
        if (width() < sideBySideWidth()) {
            int y = 0;
            for (QWidget *button : buttons) {
                button->setGeometry(0, y, width(), button->sizeHint().height());
                y += button->sizeHint().height() + kSpacing;
            }
            return;
        }
        // Side by side in equal shares, as wide as the row; a share too
        // narrow for a text gives way to shares by the texts' widths.
        const int count = int(buttons.size());
        // Example for a width of 300 and hints of 90 and 170: room is 292 and an equal share 146,
        // too little for 170. The shares then follow the hints: 292 * 90 / 260 = 101 for the
        // first, and 300 - 109 = 191 for the second.
        const int room = width() - kSpacing * (count - 1);
        bool equal = true;
        for (const QWidget *button : buttons)
            equal = equal && button->sizeHint().width() <= room / count;
        // This cannot be zero where it divides: if all hints were zero wide, the equal shares
        // would have fitted and the other branch would not run.
        const int hints = sideBySideWidth() - kSpacing * (count - 1);
        const int height = heightFor(width());
        int x = 0;
        for (int i = 0; i < count; ++i) {
            QWidget *button = buttons.at(i);
            // The last button takes what is left, so the pixels lost to integer division do not
            // show as a gap at the right edge.
            const int share = i == count - 1 ? width() - x
                                             : (equal ? room / count : room * button->sizeHint().width() / hints);
            button->setGeometry(x, 0, share, height);
            x += share + kSpacing;
        }
    }

private:
    static constexpr int kSpacing = 8;

    // A button counts unless hidden on purpose: before the panel is first
    // shown every child still counts as hidden.
    QList<QWidget *> shown() const
    {
        QList<QWidget *> out;
        for (QWidget *button : m_buttons) {
            if (!(button->isHidden() && button->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                out.append(button);
        }
        return out;
    }
    int sideBySideWidth() const
    {
        int width = 0;
        const QList<QWidget *> buttons = shown();
        for (const QWidget *button : buttons)
            width += button->sizeHint().width();
        // Without the lower bound an empty row would count one gap too few and report a width of
        // -8.
        return width + kSpacing * std::max(0, int(buttons.size()) - 1);
    }
    // Two buttons 24 high with a joint width of 248 need 24 at a width of 248, and 24 + 24 + 8 =
    // 56 at 247.
    int heightFor(int width) const
    {
        int tallest = 0;
        int stacked = 0;
        const QList<QWidget *> buttons = shown();
        for (const QWidget *button : buttons) {
            tallest = std::max(tallest, button->sizeHint().height());
            stacked += button->sizeHint().height();
        }
        if (width >= sideBySideWidth())
            return tallest;
        return stacked + kSpacing * std::max(0, int(buttons.size()) - 1);
    }

    QList<QWidget *> m_buttons;
};

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;
using WindowOpeners::Window;

// These limits cut the rows shown; the section titles still count the whole list.
constexpr int kDueRows = 4;
constexpr int kActiveRows = 5;
// A list the user is inside is tried again this much later.
constexpr int kRetryMs = 300;

QColor secondary(const QWidget *widget)
{
    return Style::foreground(Emphasis::Secondary, widget->palette());
}

// A widget whose layout adds `above` and `below` points around `child`.
QWidget *padded(QWidget *child, int above, int below, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, above, 0, below);
    layout->setSpacing(0);
    child->setParent(box);
    layout->addWidget(child);
    return box;
}

QVBoxLayout *column(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    // A new layout takes its margins from the widget style, so they are cleared here; callers that
    // want margins set them afterwards.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

QString MenuBarPanel::welcome()
{
    return QStringLiteral("👋 Willkommen bei Strobian!");
}

QString MenuBarPanel::noScores()
{
    return QStringLiteral("Noch keine Scores — erst scannen.");
}

QString MenuBarPanel::rekindledText(int count, const QString &firstName)
{
    // A count of 3 with "Atlas" gives "🔥 3 wieder lebendig — Atlas u. a."; a count of 1 leaves out
    // the "u. a.".
    QString text = QStringLiteral("🔥 ") + QString::number(count) + QStringLiteral(" wieder lebendig — ") + firstName;
    if (count > 1)
        text += QStringLiteral(" u. a.");
    return text;
}

QString MenuBarPanel::dueTitle(int count)
{
    return QStringLiteral("🔖 Wiedervorlage (") + QString::number(count) + QStringLiteral(")");
}

QString MenuBarPanel::activeTitle(int count)
{
    return QStringLiteral("🗂 Fundstücke (") + QString::number(count) + QStringLiteral(")");
}

MenuBarPanel::MenuBarPanel(TolvarStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("menuBarPanel"));
    // Holds the focus while the user has chosen no control (see showEvent).
    setFocusPolicy(Qt::ClickFocus);
    auto *outer = column(this, 0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the area, so long labels wrap or elide. With the horizontal
    // bar switched off, anything wider would be out of reach.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No Tab stop of its own, where the focus would show nowhere: the first
    // Tab goes to the first control, and the area follows the focus down.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("panelContent"));
    content->setAutoFillBackground(false);
    auto *layout = column(content, 0);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(buildHeader());
    layout->addWidget(buildEmptyState());
    layout->addWidget(buildProjects());
    layout->addWidget(divider());
    layout->addWidget(buildFinds());
    layout->addWidget(divider());
    layout->addWidget(buildActions());
    // Takes up spare height when the content is shorter than the area, so the sections stay
    // together at the top.
    layout->addStretch(1);
    // The scroll area becomes the owner of the content, which was created without a parent. Its
    // layout is filled beforehand, as QScrollArea expects.
    m_scroll->setWidget(content);

    connect(&store, &TolvarStore::cachedFoldersChanged, this, &MenuBarPanel::queueRefresh);
    connect(&store, &TolvarStore::configChanged, this, &MenuBarPanel::queueRefresh);
    connect(&store, &TolvarStore::statusMessageChanged, this, &MenuBarPanel::queueRefresh);
    connect(&store, &TolvarStore::cachedFindsChanged, this, &MenuBarPanel::queueRefresh);
    connect(&store, &TolvarStore::recordsLoadedChanged, this, &MenuBarPanel::queueRefresh);
    connect(&HotKeyStatus::capture(), &HotKeyStatus::activeChanged, this, &MenuBarPanel::queueRefresh);
    // Called directly, because queueRefresh would merely mark a panel that is not visible yet. It
    // has to come after the build methods, since refresh uses the widgets they store without
    // checking them for null.
    refresh();
}

// -- pieces ---------------------------------------------------------------------

QWidget *MenuBarPanel::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto *layout = column(header, 0);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(PanelPieces::label(QStringLiteral("Strobian"), TextStyle::Headline, header));
    layout->addWidget(
        PanelPieces::label(QStringLiteral("Dein kleiner Kobold"), TextStyle::Caption, header, secondary(this)));
    return header;
}

QWidget *MenuBarPanel::buildEmptyState()
{
    m_emptyState = new QWidget(this);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto *layout = column(m_emptyState, 6);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(PanelPieces::label(welcome(), TextStyle::Subheadline, m_emptyState, QColor(), QFont::Bold));
    QLabel *hint = PanelPieces::label(QStringLiteral("Füge Folder in den Einstellungen hinzu."), TextStyle::Caption,
                                      m_emptyState, secondary(this));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto *open = new QPushButton(QStringLiteral("Einstellungen öffnen…"));
    open->setObjectName(QStringLiteral("openSettings"));
    open->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(open, &QPushButton::clicked, this, []() { WindowOpeners::open(Window::Settings); });
    follow(open, Window::Settings);
    QWidget *spaced = padded(open, 2, 0, m_emptyState);
    // A button of fixed size would otherwise be centred in the wider box. The alignment can be set
    // only now, because the layout finds the button among the items it already holds.
    spaced->layout()->setAlignment(open, Qt::AlignLeft);
    layout->addWidget(spaced);
    return m_emptyState;
}

QWidget *MenuBarPanel::buildProjects()
{
    m_projects = new QWidget(this);
    m_projects->setObjectName(QStringLiteral("projects"));
    auto *layout = column(m_projects, 0);
    m_bestTitle = section(QStringLiteral("💡 Am besten weitermachen"), Style::color(SystemColor::Orange, palette()),
                          m_projects);
    layout->addWidget(m_bestTitle);

    m_noScores = PanelPieces::label(noScores(), TextStyle::Caption, m_projects, secondary(this));
    m_noScores->setObjectName(QStringLiteral("noScores"));
    m_noScores->setContentsMargins(0, 2, 0, 2);
    m_noScores->setWordWrap(true);
    layout->addWidget(m_noScores);
    // The rows get a container of their own, so they can be hidden, cleared and checked for use as
    // one group. The member keeps just the layout; refresh reaches the container through its
    // parentWidget.
    auto *recommendations = new QWidget(m_projects);
    recommendations->setObjectName(QStringLiteral("recommendations"));
    m_recommendations = column(recommendations, 0);
    layout->addWidget(recommendations);

    // The rekindled line.
    m_rekindled = new PanelButton(false, m_projects);
    m_rekindled->setObjectName(QStringLiteral("rekindled"));
    m_rekindled->content()->setContentsMargins(0, 4, 0, 4);
    m_rekindled->content()->setSpacing(6);
    m_rekindled->content()->addWidget(
        new SymbolLabel(QStringLiteral("flame.fill"), 11, Style::color(SystemColor::Orange, palette()), m_rekindled),
        0, Qt::AlignVCenter);
    m_rekindledText = PanelPieces::label(QString(), TextStyle::Caption, m_rekindled, secondary(this));
    m_rekindled->content()->addWidget(m_rekindledText, 1, Qt::AlignVCenter);
    // The id is read at the moment of the click, so one connection serves whichever project the
    // last refresh put on the line. Without an id the click does nothing.
    connect(m_rekindled, &PanelButton::clicked, this, [this]() {
        if (m_rekindledId)
            WindowOpeners::open(Window::ReEntry, *m_rekindledId);
    });
    follow(m_rekindled, Window::ReEntry);
    layout->addWidget(m_rekindled);

    // The navigation block.
    auto *navigation = new QWidget(m_projects);
    navigation->setObjectName(QStringLiteral("navigation"));
    auto *navColumn = column(navigation, 8);
    navColumn->setContentsMargins(0, 6, 0, 0);
    const auto navButton = [this, navigation](const QString &title, const QString &symbol, const QString &name,
                                              Window window) {
        auto *button = new QPushButton(PanelPieces::symbolIcon(symbol, 12, palette().color(QPalette::ButtonText)),
                                       title, navigation);
        button->setObjectName(name);
        button->setFont(Style::font(TextStyle::Footnote));
        // The expanding width lets the single button below the pair fill the column. Inside
        // FlexRow the geometry is set by hand.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [window]() { WindowOpeners::open(window); });
        follow(button, window);
        return button;
    };
    auto *navRow = new FlexRow(navigation);
    navRow->add(navButton(QStringLiteral("Alle Projekte"), QStringLiteral("list.bullet.rectangle"),
                          QStringLiteral("allProjects"), Window::ProjectList));
    navRow->add(navButton(QStringLiteral("Portfolio-Wissen"), QStringLiteral("brain.head.profile"),
                          QStringLiteral("portfolio"), Window::PortfolioKnowledge));
    navColumn->addWidget(navRow);
    navColumn->addWidget(navButton(QStringLiteral("Resonanzen"), QStringLiteral("circle.hexagongrid"),
                                   QStringLiteral("resonance"), Window::Resonance));
    layout->addWidget(navigation);

    m_status = PanelPieces::label(QString(), TextStyle::Caption, m_projects, secondary(this));
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(m_status);
    return m_projects;
}

QWidget *MenuBarPanel::buildFinds()
{
    auto *finds = new QWidget(this);
    finds->setObjectName(QStringLiteral("finds"));
    auto *layout = column(finds, 6);

    // Created without text; refresh fills in the count and hides the title while nothing is due.
    m_dueTitle = section(QString(), Style::color(SystemColor::Teal, palette()), finds);
    m_dueTitle->setObjectName(QStringLiteral("dueTitle"));
    layout->addWidget(m_dueTitle);
    auto *due = new QWidget(finds);
    due->setObjectName(QStringLiteral("dueRows"));
    m_dueRows = column(due, 6);
    // It has to start hidden: refreshFinds returns early when an empty list meets an empty record
    // of shown rows, and so would not hide the container itself.
    due->hide();
    layout->addWidget(due);

    PanelButton *capture = panelButton(QStringLiteral("Merken (Clipboard)"), QStringLiteral("pin"), finds);
    capture->setObjectName(QStringLiteral("capture"));
    // The hot key's hint, only while the hot key is in place.
    m_captureKey = PanelPieces::label(HotKeyStatus::captureLabel(), TextStyle::Body, capture,
                                      Style::foreground(Emphasis::Tertiary, palette()));
    m_captureKey->setObjectName(QStringLiteral("captureKey"));
    // The row made by panelButton ends in a stretch. Inserting before that last item puts the key
    // right behind the title instead of at the far edge.
    capture->content()->insertWidget(capture->content()->count() - 1, m_captureKey);
    connect(capture, &PanelButton::clicked, this, [this]() { m_store.captureFromClipboard(); });
    layout->addWidget(capture);
    // The tray's popup holds the keyboard while it is open, so the desktop-
    // wide grab of the same key never fires then: the panel takes the key
    // itself and captures as the grab does everywhere else.
    auto *captureShortcut = new QShortcut(QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_M), this);
    captureShortcut->setObjectName(QStringLiteral("captureShortcut"));
    captureShortcut->setContext(Qt::WindowShortcut);
    connect(captureShortcut, &QShortcut::activated, this, [this]() { m_store.captureFromClipboard(); });

    m_activeTitle = section(QString(), secondary(this), finds);
    m_activeTitle->setObjectName(QStringLiteral("activeTitle"));
    layout->addWidget(m_activeTitle);
    auto *active = new QWidget(finds);
    active->setObjectName(QStringLiteral("activeRows"));
    m_activeRows = column(active, 6);
    active->hide();
    layout->addWidget(active);

    PanelButton *all = panelButton(QStringLiteral("Alle Fundstücke…"), QStringLiteral("tray.full"), finds);
    all->setObjectName(QStringLiteral("allFinds"));
    connect(all, &PanelButton::clicked, this, []() { WindowOpeners::open(Window::Finds); });
    follow(all, Window::Finds);
    layout->addWidget(all);
    return finds;
}

QWidget *MenuBarPanel::buildActions()
{
    auto *actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("actions"));
    auto *layout = column(actions, 2);
    // Returns the button so that entries which open a window can be passed on to follow. The scan
    // and quit entries ignore the result and stay enabled.
    const auto add = [&](const QString &title, const QString &symbol, const QString &name,
                         std::function<void()> action) {
        PanelButton *button = panelButton(title, symbol, actions);
        button->setObjectName(name);
        connect(button, &PanelButton::clicked, this, std::move(action));
        layout->addWidget(button);
        return button;
    };
    // While a scan runs the store ignores both.
    add(QStringLiteral("Geänderte KI-scannen"), QStringLiteral("sparkles.rectangle.stack"),
        QStringLiteral("aiScanChanged"), [this]() { m_store.aiScan(false); });
    add(QStringLiteral("Alle neu bewerten (erzwingen)"), QStringLiteral("arrow.clockwise.circle"),
        QStringLiteral("aiScanAll"), [this]() { m_store.aiScan(true); });
    follow(add(QStringLiteral("Einstellungen…"), QStringLiteral("gearshape"), QStringLiteral("settings"),
               []() { WindowOpeners::open(Window::Settings); }),
           Window::Settings);
    follow(add(QStringLiteral("Feedback…"), QStringLiteral("ladybug"), QStringLiteral("feedback"),
               []() { WindowOpeners::open(Window::Feedback); }),
           Window::Feedback);
    follow(add(QStringLiteral("Meine Reports & Hinweise…"), QStringLiteral("tray.full"), QStringLiteral("testerInbox"),
               []() { WindowOpeners::open(Window::TesterInbox); }),
           Window::TesterInbox);
    // Queued, so the click finishes before the application starts to end.
    add(QStringLiteral("Strobian beenden"), QStringLiteral("power"), QStringLiteral("quit"),
        []() { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
    return actions;
}

QLabel *MenuBarPanel::section(const QString &text, const QColor &color, QWidget *parent)
{
    QLabel *title = PanelPieces::label(text, TextStyle::Caption, parent, color, QFont::Bold);
    title->setContentsMargins(0, 6, 0, 2);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The panel's width is fixed: at a large desktop font a title wraps.
    title->setWordWrap(true);
    return title;
}

PanelButton *MenuBarPanel::panelButton(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *button = new PanelButton(false, parent);
    QBoxLayout *row = button->content();
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    // The symbol and the title are separate child widgets, so the button has no text of its own;
    // the accessible name set below is what a screen reader gets.
    row->addWidget(new SymbolLabel(symbol, 13, QColor(), button), 0, Qt::AlignVCenter);
    // At a large desktop font the title elides rather than widen the panel.
    auto *text = new OneLineLabel(button);
    text->setText(title);
    text->setFont(Style::font(TextStyle::Body));
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    button->setAccessibleName(title);
    return button;
}

QWidget *MenuBarPanel::divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    // A plain horizontal line is drawn in the WindowText colour, so the tint goes there. The local
    // variable hides the method of the same name, hence this->palette() below.
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Style::foreground(Emphasis::Quaternary, this->palette()));
    line->setPalette(palette);
    return padded(line, 6, 6, this);
}

void MenuBarPanel::follow(QWidget *item, Window window)
{
    // This just records the pair; the state is applied at the next refresh. Entries are plain
    // pointers that are not removed here, so pass widgets that live as long as the panel, not rows
    // that get replaced.
    m_windowItems.append({item, window});
}

// -- refresh --------------------------------------------------------------------

void MenuBarPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A closed panel skips the store's changes: it catches up before its
    // first paint. Finds fall due with time alone, so an open one looks
    // again as well.
    if (m_staleWhileHidden) {
        m_staleWhileHidden = false;
        refresh();
    } else {
        queueRefresh();
    }
    // Each opening starts at the header: a click aimed at it must not land
    // on whatever row the last opening was scrolled to.
    m_scroll->verticalScrollBar()->setValue(0);
    // Opened, the panel itself takes the focus rather than its first
    // control, so no list counts as under the user's hands and the first
    // Tab shows its ring on the first control.
    const QWidget *focus = window()->focusWidget();
    if (!focus || !isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

namespace {

// The focusable widgets under `widget` in layout order, depth first.
void collectFocusable(QWidget *widget, QList<QWidget *> &out, QSet<QWidget *> &seen);

void collectFromLayout(QLayout *layout, QList<QWidget *> &out, QSet<QWidget *> &seen)
{
    // Follows the item order of the layout and descends into nested layouts. Spacers and stretches
    // are neither widget nor layout and drop out.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *child = item->widget())
            collectFocusable(child, out, seen);
        else if (QLayout *inner = item->layout())
            collectFromLayout(inner, out, seen);
    }
}

void collectFocusable(QWidget *widget, QList<QWidget *> &out, QSet<QWidget *> &seen)
{
    // Laid-out widgets turn up a second time among the direct children below, and the set keeps
    // them from being listed twice. A hidden widget is skipped together with everything under it.
    if (seen.contains(widget) || widget->isHidden() || widget->isWindow())
        return;
    seen.insert(widget);
    // Tests the Tab bit alone: StrongFocus contains it, while ClickFocus and NoFocus do not.
    if (widget->focusPolicy() & Qt::TabFocus)
        out.append(widget);
    if (QLayout *layout = widget->layout())
        collectFromLayout(layout, out, seen);
    // Children outside any layout come after the laid-out ones.
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        collectFocusable(child, out, seen);
}

} // namespace

// Qt puts new widgets at the end of a window's focus chain, so rebuilt rows would be reached after
// the buttons that stand below them. The chain is therefore laid anew from the visible order.
void MenuBarPanel::orderTabChain()
{
    QList<QWidget *> chain;
    QSet<QWidget *> seen;
    if (QWidget *content = m_scroll->widget())
        collectFocusable(content, chain, seen);
    // For A, B, C this calls (A, B) and then (B, C). It has to run front to back, since each call
    // places the second widget behind the first. With fewer than two widgets nothing happens.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void MenuBarPanel::queueRefresh()
{
    // While the panel is hidden, any number of changes collapse into this one flag, and showEvent
    // makes up for them with a single refresh.
    if (!isVisible()) {
        m_staleWhileHidden = true;
        return;
    }
    m_refreshQueue.request();
}

void MenuBarPanel::refresh()
{
    // Checked again on each refresh, because whether a window can be opened may have changed since
    // the last one.
    for (const auto &[item, window] : m_windowItems) {
        const bool available = WindowOpeners::isAvailable(window);
        item->setEnabled(available);
        item->setToolTip(available ? QString() : PanelPieces::unavailableTip());
    }

    // Until the records are in, the panel cannot tell a new user from one
    // with a full portfolio: it shows neither the welcome nor the card.
    const bool loaded = m_store.recordsLoaded();
    // With records still loading this is false even for an empty list, so the project area stays
    // visible. Its title and recommendations are hidden further down, which leaves the navigation
    // usable from the start.
    const bool noProjects = loaded && m_store.cachedFolders().isEmpty();
    m_emptyState->setVisible(noProjects);
    m_projects->setVisible(!noProjects);
    m_bestTitle->setVisible(loaded);
    m_recommendations->parentWidget()->setVisible(loaded);

    // Before loading there are no recommendations to bring up to date, so this counts as complete
    // and starts no retry; recordsLoadedChanged leads to the next refresh. Once loaded,
    // refreshRecommendations also decides whether the missing-scores hint is shown.
    bool complete = !loaded || refreshRecommendations();
    if (!loaded)
        m_noScores->setVisible(false);

    const QList<TolvarStore::FolderCache> rekindled = m_store.rekindledProjects();
    m_rekindled->setVisible(loaded && !rekindled.isEmpty());
    if (rekindled.isEmpty()) {
        // Clears the old id, so the button cannot open a project that is no longer in the list.
        m_rekindledId.reset();
    } else {
        const TolvarStore::FolderCache &first = rekindled.first();
        const int count = int(rekindled.size());
        m_rekindledId = first.id;
        m_rekindledText->setText(rekindledText(count, first.displayName));
        m_rekindled->setAccessibleName(QString::number(count) + QStringLiteral(" Projekte wieder lebendig — ")
                                       + first.displayName + QStringLiteral(" öffnen"));
    }

    m_captureKey->setVisible(HotKeyStatus::capture().isActive());

    m_status->setText(m_store.statusMessage());
    m_status->setVisible(!m_store.statusMessage().isEmpty());

    const QList<Find> due = m_store.dueFinds();
    const QList<Find> active = m_store.activeFinds();
    // Counts the full list: with 7 finds due the title says 7 above 4 rows.
    m_dueTitle->setText(dueTitle(int(due.size())));
    m_dueTitle->setVisible(!due.isEmpty());
    m_activeTitle->setText(activeTitle(int(active.size())));
    m_activeTitle->setVisible(!active.isEmpty());
    // The call has to stand on the left of &&. The other way round, a recommendation list in use
    // would keep the finds from being refreshed at all.
    complete = refreshFinds(m_dueRows, m_shownDue, due, kDueRows) && complete;
    complete = refreshFinds(m_activeRows, m_shownActive, active, kActiveRows) && complete;

    // Runs after the rows are built and the visibility is settled, since the chain leaves out
    // hidden widgets.
    orderTabChain();

    // The flag allows one waiting timer at a time, however many refreshes happen in between. With
    // the panel as its context, the timer's callback is dropped if the panel is destroyed first.
    if (!complete && !m_retryQueued) {
        m_retryQueued = true;
        QTimer::singleShot(kRetryMs, this, [this]() {
            // Reset before refresh, so a list that is still in use can queue the next attempt.
            // This repeats at the same interval until the user leaves the list or its data matches
            // the rows again.
            m_retryQueued = false;
            refresh();
        });
    }
}

// Returns false only if the rows are out of date but may not be touched now; refresh then tries
// again later.
bool MenuBarPanel::refreshRecommendations()
{
    const QList<PriorityProject> &top = m_store.topPriorityProjects();
    m_noScores->setVisible(top.isEmpty());
    QWidget *owner = m_recommendations->parentWidget();
    // The record is empty until the first build, so even an empty first list passes through the
    // code below once and is then remembered.
    if (m_shownTop && *m_shownTop == top) {
        // The same rows: only what they read of the rest of the store.
        for (MorningCard *card : owner->findChildren<MorningCard *>())
            card->refreshAvailability();
        for (RecommendationRow *row : owner->findChildren<RecommendationRow *>())
            row->refreshMenu();
        return true;
    }
    if (PanelPieces::isInUse(owner))
        return false;
    clearRows(m_recommendations);
    // The first project gets the large card and the others a plain row: three projects make one
    // MorningCard and two RecommendationRows.
    for (qsizetype i = 0; i < top.size(); ++i) {
        if (i == 0)
            m_recommendations->addWidget(new MorningCard(m_store, top.at(i), owner));
        else
            m_recommendations->addWidget(new RecommendationRow(m_store, top.at(i), owner));
    }
    // Recorded only after the rebuild. If a refused attempt stored it too, the next refresh would
    // take the old rows for current ones.
    m_shownTop = top;
    return true;
}

// Serves both find lists, each with its own layout, record of shown rows and limit. False means
// the same as in refreshRecommendations.
bool MenuBarPanel::refreshFinds(QVBoxLayout *rows, QList<Find> &shown, const QList<Find> &finds, int limit)
{
    // Only the visible part is compared. With a limit of 4, a change to the fifth find alters no
    // row, and shorter lists are taken whole.
    const QList<Find> first = finds.mid(0, limit);
    if (first == shown)
        return true;
    QWidget *owner = rows->parentWidget();
    if (PanelPieces::isInUse(owner))
        return false;
    clearRows(rows);
    for (const Find &find : first)
        rows->addWidget(new FindRow(m_store, find, owner));
    owner->setVisible(!first.isEmpty());
    shown = first;
    return true;
}

void MenuBarPanel::clearRows(QVBoxLayout *rows)
{
    // takeAt removes the item and hands it to the caller, so asking for index 0 again reaches the
    // next one until null ends the loop.
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, and until then the old row is still a child of
            // the container. Hiding it keeps it from being painted among the new rows and out of
            // the Tab chain.
            widget->hide();
            // A row may be in the middle of its own click.
            widget->deleteLater();
        }
        // Frees the layout item alone; the widget it referred to goes separately through
        // deleteLater.
        delete item;
    }
}

} // namespace tolvar

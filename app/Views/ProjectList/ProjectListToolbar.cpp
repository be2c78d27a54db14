/*
 * Builds a toolbar row and keeps it in step with the store and the list state. The constructor
 * makes the controls; from then on user input goes to the state or the store, and refresh() reads
 * both back into the widgets. refresh() finishes with fit(), which moves controls that lack room
 * behind an overflow button, and then syncLegend(), which places the legend at whichever button
 * fit() left showing. The overflow menu has no logic of its own: its entries drive the hidden
 * controls or reuse their actions.
 */
#include "Views/ProjectList/ProjectListToolbar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/ProjectList/ProjectListLegend.h"
#include "Views/ProjectList/ProjectListState.h"
#include "Views/ProjectList/ProjectListTexts.h"

namespace tolvar {

namespace {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

// A floor rather than the final width: buildSearch() goes wider when the placeholder needs it.
constexpr int kSearchFieldWidth = 180;
constexpr int kFolderPickerMaxWidth = 150;
constexpr int kSourcePickerMinWidth = 210;
// A line edit keeps 2 px either side of its text, and the cursor one more.
constexpr int kLineEditTextMargins = 6;
constexpr int kSymbolPoints = 13;
// While a scan runs, fit() sets aside room for the progress name and the status line at their
// minimum widths. Raising either minimum sends controls into the overflow menu sooner.
constexpr int kProgressNameMinWidth = 60;
constexpr int kStatusMinWidth = 140;
constexpr int kProgressNameMaxWidth = 180;
constexpr int kClearButtonSide = 18;

// The colour is taken from the owner's palette at the moment of the call and is then fixed in the
// icon. refresh() asks again for the buttons whose symbol it switches.
QIcon icon(const QString &symbol, const QWidget *owner, Emphasis emphasis = Emphasis::Primary)
{
    return PanelPieces::symbolIcon(symbol, kSymbolPoints, Style::foreground(emphasis, owner->palette()));
}

// Setting an icon lays the row out again and repaints the button, so one
// is set only when it differs (the symbol icons are shared: the same
// symbol in the same colour is the same icon).
void setIconIfNew(QAbstractButton *button, const QIcon &icon)
{
    // A null icon has the cache key 0, so asking repeatedly for no icon also sets it only once.
    if (button->icon().cacheKey() != icon.cacheKey())
        button->setIcon(icon);
}

// The button belongs to the parent but is in no layout yet; the caller adds it. It shows a symbol
// without text, so the caller also has to give it a tooltip or an accessible name.
QToolButton *borderless(const QString &name, const QString &symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(icon(symbol, parent));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Widgets are added in the order they appear in the row. Whatever depends on the store, such as
// the text of the deep analysis button, is still unset afterwards, so refresh() has to run before
// the row is complete. The filtered callback is only called when the selection button is clicked,
// and so yields the list as it stands at that moment.
ProjectListToolbar::ProjectListToolbar(TolvarStore &store, ProjectListState &state,
                                       std::function<QList<PriorityProject>()> filtered, QWidget *parent)
    : QWidget(parent), m_store(store), m_state(state), m_filtered(std::move(filtered))
{
    setObjectName(QStringLiteral("toolbar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);

    m_searchBox = buildSearch();
    row->addWidget(m_searchBox);

    m_folders = new QComboBox(this);
    m_folders->setObjectName(QStringLiteral("folders"));
    m_folders->setMaximumWidth(kFolderPickerMaxWidth);
    m_folders->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_folders->setToolTip(ProjectListTexts::folderTip());
    // Stays hidden until refresh() finds at least two watch folders and fit() finds room for it.
    m_folders->setVisible(false);
    row->addWidget(m_folders);
    // activated comes from a user's choice and not from setCurrentIndex(), so refresh() can move
    // the selection without writing back to the state. Entry 0 is the "all folders" entry and
    // clears the filter; for the others the entry's text is the folder name itself.
    connect(m_folders, &QComboBox::activated, this, [this](int index) {
        if (index <= 0)
            m_state.setFolderFilter(std::nullopt);
        else
            m_state.setFolderFilter(m_folders->itemText(index));
    });

    m_sourceBox = buildSource();
    row->addWidget(m_sourceBox);

    m_reload = borderless(QStringLiteral("reload"), QStringLiteral("icloud.and.arrow.down"), this);
    m_reload->setAccessibleName(ProjectListTexts::reloadLabel());
    // A child of the button and not part of a layout, so refresh() has to centre it by hand.
    m_reloadSpinner = new ActivitySpinner(14, m_reload);
    m_reloadSpinner->setObjectName(QStringLiteral("reloadSpinner"));
    m_reloadSpinner->hide();
    row->addWidget(m_reload);
    connect(m_reload, &QToolButton::clicked, this, [this]() { m_store.refreshGitHubInventory(true); });

    m_scan = new QToolButton(this);
    m_scan->setObjectName(QStringLiteral("scan"));
    m_scan->setText(ProjectListTexts::scanTitle());
    m_scan->setIcon(icon(QStringLiteral("arrow.triangle.2.circlepath"), this));
    m_scan->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Splits the button: its main part starts the normal scan and only the arrow opens the menu
    // with the variants.
    m_scan->setPopupMode(QToolButton::MenuButtonPopup);
    m_scan->setToolTip(ProjectListTexts::scanTip());
    m_scanMenu = new QMenu(m_scan);
    m_scanMenu->setObjectName(QStringLiteral("scanMenu"));
    QAction *gitOnly = m_scanMenu->addAction(ProjectListTexts::scanGitOnly());
    gitOnly->setObjectName(QStringLiteral("scanGitOnly"));
    QAction *force = m_scanMenu->addAction(ProjectListTexts::scanForce());
    force->setObjectName(QStringLiteral("scanForce"));
    m_scanMenu->addSeparator();
    QAction *reload = m_scanMenu->addAction(ProjectListTexts::scanReload());
    reload->setObjectName(QStringLiteral("scanReload"));
    // Kept so that refresh() can disable them along with the button. The overflow menu shows these
    // same action objects, so they are disabled there too.
    m_scanActions = {gitOnly, force, reload};
    m_scan->setMenu(m_scanMenu);
    row->addWidget(m_scan);
    connect(m_scan, &QToolButton::clicked, this, &ProjectListToolbar::startScan);
    connect(gitOnly, &QAction::triggered, this, &ProjectListToolbar::startGitOnly);
    connect(force, &QAction::triggered, this, &ProjectListToolbar::startForcedScoring);
    connect(reload, &QAction::triggered, this, &ProjectListToolbar::reloadFromDisk);

    m_selection = new QPushButton(ProjectListTexts::selectionTitle(), this);
    m_selection->setObjectName(QStringLiteral("selection"));
    m_selection->setToolTip(ProjectListTexts::selectionTip());
    row->addWidget(m_selection);
    connect(m_selection, &QPushButton::clicked, this, &ProjectListToolbar::toggleSelection);

    m_deep = new QPushButton(this);
    m_deep->setObjectName(QStringLiteral("deep"));
    m_deep->setIcon(icon(QStringLiteral("scope"), this));
    m_deep->setToolTip(ProjectListTexts::deepTip());
    // Makes a right click emit customContextMenuRequested. Its position is relative to the button,
    // so it is mapped to the screen before the menu opens there.
    m_deep->setContextMenuPolicy(Qt::CustomContextMenu);
    m_deepMenu = new QMenu(m_deep);
    m_deepMenu->setObjectName(QStringLiteral("deepMenu"));
    m_deepForce = m_deepMenu->addAction(ProjectListTexts::deepForce());
    m_deepForce->setObjectName(QStringLiteral("deepForce"));
    row->addWidget(m_deep);
    // Neither opens the scan progress window: the batch is no scan pass.
    connect(m_deep, &QPushButton::clicked, this, [this]() { m_store.deepAnalyzeSelected(false); });
    connect(m_deepForce, &QAction::triggered, this, [this]() { m_store.deepAnalyzeSelected(true); });
    connect(m_deep, &QPushButton::customContextMenuRequested, this,
            [this](const QPoint &at) { m_deepMenu->popup(m_deep->mapToGlobal(at)); });

    m_legendButton = borderless(QStringLiteral("legend"), QStringLiteral("info.circle"), this);
    m_legendButton->setToolTip(ProjectListTexts::legendTip());
    row->addWidget(m_legendButton);
    // Only records the wish in the state. syncLegend() opens the legend when refresh() next runs.
    connect(m_legendButton, &QToolButton::clicked, this, [this]() { m_state.setShowInfoPopover(true); });

    m_more = borderless(QStringLiteral("more"), QStringLiteral("chevron.right"), this);
    m_more->setAccessibleName(ProjectListTexts::moreLabel());
    m_more->setToolTip(ProjectListTexts::moreLabel());
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_moreMenu = new QMenu(m_more);
    m_moreMenu->setObjectName(QStringLiteral("moreMenu"));
    m_more->setMenu(m_moreMenu);
    m_more->hide();
    row->addWidget(m_more);
    // Filled each time it opens, so its entries match the controls that are hidden, enabled and
    // checked at that moment.
    connect(m_moreMenu, &QMenu::aboutToShow, this, &ProjectListToolbar::fillOverflowMenu);
    // Must list the controls in the same order as the layout. fit() walks this list from the left
    // and overflows everything from the first misfit on, so a different order would leave gaps in
    // the middle of the row.
    m_overflowable = {m_folders, m_sourceBox, m_reload, m_scan, m_selection, m_deep, m_legendButton};

    row->addStretch(1);

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(4);
    progressRow->addWidget(new ActivitySpinner(8, m_progress));
    m_progressName = new OneLineLabel(m_progress);
    m_progressName->setObjectName(QStringLiteral("progressName"));
    m_progressName->setFont(Style::font(TextStyle::Caption));
    Style::setTextColor(m_progressName, Style::color(SystemColor::Orange, palette()));
    m_progressName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A long name elides rather than widen the window.
    m_progressName->setMinimumWidth(kProgressNameMinWidth);
    m_progressName->setMaximumWidth(kProgressNameMaxWidth);
    progressRow->addWidget(m_progressName);
    // A hidden widget takes no room in the layout, and fit() leaves it out of its sum as well.
    m_progress->hide();
    row->addWidget(m_progress);

    m_status = new OneLineLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    // Keeps characters such as "<" in a status message as text instead of letting the label read
    // them as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(Style::font(TextStyle::Caption));
    Style::setTextColor(m_status, Style::foreground(Emphasis::Secondary, palette()));
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Enough to read the start of the line; the rest elides.
    m_status->setMinimumWidth(kStatusMinWidth);
    m_status->hide();
    // The stretch factor lets the line grow into spare width during a scan instead of staying at
    // its minimum.
    row->addWidget(m_status, 1);

    m_count = PanelPieces::label(QString(), TextStyle::Body, this, Style::foreground(Emphasis::Secondary, palette()));
    m_count->setObjectName(QStringLiteral("count"));
    row->addWidget(m_count);
}

ProjectListToolbar::~ProjectListToolbar() = default;

// Returns the finished box and sets m_search and m_clear on the way. The box has a fixed size
// policy, because fit() counts it at its size hint and never moves it into the overflow menu.
QWidget *ProjectListToolbar::buildSearch()
{
    auto *box = new RoundedFill(6, this);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setFill(palette().color(QPalette::Base));
    auto *items = new QHBoxLayout(box);
    items->setContentsMargins(4, 4, 4, 4);
    items->setSpacing(6);
    items->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), kSymbolPoints,
                                     Style::foreground(Emphasis::Secondary, palette()), box));
    m_search = new QLineEdit(box);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(ProjectListTexts::searchPlaceholder());
    // Wide enough for the whole placeholder at the desktop's font.
    const int placeholder = int(std::ceil(m_search->fontMetrics().horizontalAdvance(m_search->placeholderText())));
    // Takes the larger of the floor and the measured text plus 12 pixels: a placeholder of 200
    // gives 212, one of 150 stays at 180.
    m_search->setFixedWidth(std::max(kSearchFieldWidth, placeholder + kLineEditTextMargins * 2));
    // Transparent, so the box's own fill is what shows.
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    items->addWidget(m_search);
    m_clear = borderless(QStringLiteral("clearSearch"), QStringLiteral("xmark.circle.fill"), box);
    // Replaces the icon borderless() has just set, which uses the primary colour, with a paler
    // one.
    m_clear->setIcon(icon(QStringLiteral("xmark.circle.fill"), this, Emphasis::Secondary));
    m_clear->setToolTip(ProjectListTexts::clearSearch());
    m_clear->setAccessibleName(ProjectListTexts::clearSearch());
    // No taller than the field, so the box keeps its height when it shows:
    // the row's height is the field's, and the button takes it up to its
    // own side.
    m_clear->setFixedWidth(kClearButtonSide);
    m_clear->setMaximumHeight(kClearButtonSide);
    m_clear->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    m_clear->setIconSize(QSize(14, 14));
    m_clear->hide();
    items->addWidget(m_clear);
    // textEdited reports typing but not setText(), so refresh() can fill the field without the
    // text coming back here. The clear button is switched at once rather than at the next refresh.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        m_state.setSearchText(text);
    });
    // Changes the state only. The field still holds the old text until refresh() notices the
    // difference and empties it.
    connect(m_clear, &QToolButton::clicked, this, [this]() { m_state.setSearchText(QString()); });
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

// Returns the segment row and sets m_source. The button group is what makes the separate buttons
// act as one choice, since checking one unchecks the others.
QWidget *ProjectListToolbar::buildSource()
{
    auto *segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("source"));
    // Each segment as wide as its label asks, so "Nur GitHub" fits at any
    // font; never narrower than the row's usual width.
    segments->setMinimumWidth(kSourcePickerMinWidth);
    segments->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    segments->setToolTip(ProjectListTexts::sourceTip());
    auto *items = new QHBoxLayout(segments);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    m_source = new QButtonGroup(segments);
    m_source->setExclusive(true);
    int id = 0;
    for (const SourceFilter filter : SourceFilters::allCases()) {
        auto *segment = new QPushButton(SourceFilters::rawValue(filter), segments);
        segment->setObjectName(QStringLiteral("sourceSegment"));
        segment->setCheckable(true);
        segment->setToolTip(ProjectListTexts::sourceTip());
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        DesignKit::markCheckedSegment(segment);
        // Ids count up from 0 in the order of allCases(), so an id is also the index of its
        // filter. The click handler and refresh() both rely on that.
        m_source->addButton(segment, id++);
        items->addWidget(segment);
    }
    // idClicked follows clicks, including the ones triggered from the overflow menu, but not
    // setChecked(). The selection made in refresh() therefore does not write to the state again.
    connect(m_source, &QButtonGroup::idClicked, this,
            [this](int index) { m_state.setSourceFilter(SourceFilters::allCases().value(index)); });
    return segments;
}

// Yields the legend only while it is on screen. One that was opened and closed again still exists
// but is reported as null.
ProjectListLegend *ProjectListToolbar::legend() const
{
    return m_legend && m_legend->isVisible() ? m_legend : nullptr;
}

// Copies store and state into the widgets and can be called any number of times. Texts and the
// visibility of the right-hand labels have to be settled before fit(), which measures them, and
// fit() has to run before syncLegend(), which looks at the buttons it hid.
void ProjectListToolbar::refresh(const QString &countLabel, int remoteOnly)
{
    const bool scanning = m_store.isScanning();

    // The field is the source while the user types; it only follows the
    // state when the state changed elsewhere (the clear button).
    if (m_search->text() != m_state.searchText())
        m_search->setText(m_state.searchText());
    m_clear->setVisible(!m_state.searchText().isEmpty());

    const QStringList names = m_store.watchFolderNames();
    // With fewer than two folders there is nothing to choose between, so fit() keeps the picker
    // out of both the row and the overflow menu.
    m_wantFolders = names.size() >= 2;
    // While the drop-down list is open it is left alone, so entries don't change under the user's
    // pointer. A later refresh catches up.
    if (!m_folders->view()->isVisible()) {
        const QSignalBlocker quiet(m_folders);
        // Rebuilds the entries only when the names differ. clear() also loses the current entry,
        // which is why the index is set again below in either case.
        if (names != m_folderNames) {
            m_folders->clear();
            m_folders->addItem(ProjectListTexts::allFolders());
            m_folders->addItems(names);
            m_folderNames = names;
        }
        // Names sit one place behind their list index because entry 0 means all folders. With the
        // names A and B, a filter on B gives index 1 + 1 = 2, and no filter gives 0.
        const std::optional<QString> &chosen = m_state.folderFilter();
        // A chosen folder that is no longer offered stays in force; the
        // picker then shows no choice.
        m_folders->setCurrentIndex(chosen ? (names.contains(*chosen) ? int(names.indexOf(*chosen)) + 1 : -1) : 0);
    }

    // A filter missing from allCases() gives -1, for which the group has no button, and the
    // segments stay as they are.
    const int sourceIndex = int(SourceFilters::allCases().indexOf(m_state.sourceFilter()));
    if (QAbstractButton *segment = m_source->button(sourceIndex); segment && !segment->isChecked())
        segment->setChecked(true);

    const bool loading = m_store.inventoryLoading();
    m_reload->setEnabled(!loading);
    // While loading, the symbol is taken away so that the spinner can stand in its place.
    setIconIfNew(m_reload, loading ? QIcon() : icon(QStringLiteral("icloud.and.arrow.down"), this));
    m_reloadSpinner->setVisible(loading);
    // Centres the spinner from the current sizes: in a button 30 wide, a spinner 14 wide goes to x
    // = (30 - 14) / 2 = 8.
    if (loading)
        m_reloadSpinner->move((m_reload->width() - m_reloadSpinner->width()) / 2,
                              (m_reload->height() - m_reloadSpinner->height()) / 2);
    m_reload->setToolTip(ProjectListTexts::reloadTip(remoteOnly));

    m_scan->setEnabled(!scanning);
    for (QAction *action : m_scanActions)
        action->setEnabled(!scanning);

    const int selected = int(m_store.selectedProjectIds().size());
    setIconIfNew(m_selection,
                 icon(selected == 0 ? QStringLiteral("square") : QStringLiteral("checkmark.square.fill"), this));
    // Keeps the symbol's name on the button as a property, because the icon itself does not reveal
    // which symbol it shows.
    m_selection->setProperty("symbol",
                             selected == 0 ? QStringLiteral("square") : QStringLiteral("checkmark.square.fill"));
    m_deep->setText(ProjectListTexts::deepTitle(selected));
    // Needs both an idle store and at least one selected project. The button and its forced
    // variant share the result, so the context menu offers nothing the button refuses.
    const bool deepEnabled = !scanning && selected > 0;
    m_deep->setEnabled(deepEnabled);
    m_deepForce->setEnabled(deepEnabled);

    const std::optional<QString> &inHand = m_store.currentScanProject();
    // Shown only while a scan runs and has named a project. Between projects the name can be
    // absent, and the spinner then disappears with it.
    m_progress->setVisible(scanning && inHand.has_value());
    m_progressName->setText(inHand.value_or(QString()));
    m_status->setVisible(scanning);
    m_status->setText(m_store.statusMessage());
    m_count->setText(countLabel);

    fit();
    syncLegend();
}

// Counts just the search field and the overflow button, since the other controls can move into the
// menu. The default hint would add up all the visible controls and stop the window from being made
// narrower, so fit() would never get the chance to hide them.
QSize ProjectListToolbar::minimumSizeHint() const
{
    const QMargins margins = layout()->contentsMargins();
    const int width = margins.left() + m_searchBox->sizeHint().width() + layout()->spacing()
                      + m_more->sizeHint().width() + margins.right();
    return {width, QWidget::minimumSizeHint().height()};
}

// Asks for no more width than the minimum. The default hint would depend on which controls are
// showing at the moment, and that in turn depends on the width given.
QSize ProjectListToolbar::sizeHint() const
{
    return {minimumSizeHint().width(), QWidget::sizeHint().height()};
}

// A new width changes what fits but no content, so only fit() runs here and not the whole of
// refresh().
void ProjectListToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fit();
}

// The result of the latest fit(), in row order.
QList<QWidget *> ProjectListToolbar::overflowed() const
{
    return m_overflowed;
}

// Decides which controls stay in the row. It first adds up what always stays, then what all the
// wanted controls would need, and brings in the overflow button only if the total exceeds the
// room. Widths come from size hints, which hidden controls report too, so a control can return
// when the window grows.
void ProjectListToolbar::fit()
{
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int room = width() - margins.left() - margins.right();
    // What always stays: the search field, and at the right end the count
    // and, while a scan runs, the project in hand and the status line at
    // their narrowest (they elide).
    int used = m_searchBox->sizeHint().width();
    // Asks isHidden() rather than isVisible(), which would be false for everything until the
    // window itself is on screen.
    for (QWidget *right : {m_progress, static_cast<QWidget *>(m_status), static_cast<QWidget *>(m_count)}) {
        if (!right->isHidden())
            used += spacing + std::max(right->minimumWidth(), right->minimumSizeHint().width());
    }
    QList<QWidget *> wanted;
    int all = 0;
    for (QWidget *control : m_overflowable) {
        // A picker that isn't wanted takes no room and gets no menu entry either.
        if (control == m_folders && !m_wantFolders)
            continue;
        wanted.append(control);
        all += spacing + control->sizeHint().width();
    }
    QList<QWidget *> overflowed;
    // Say room is 700, used 400, spacing 12 and the controls are 80, 220 and 40 wide. They need 92
    // + 232 + 52 = 376, and 776 is too much. An overflow button 30 wide raises used to 442. The
    // first control brings it to 534 and stays; the second would make 766 and goes into the menu.
    if (used + all > room) {
        // As a tool bar does: the controls from the first one that does not
        // fit to the end of the row go behind the button.
        used += spacing + m_more->sizeHint().width();
        // Once set, it sends every later control into the menu, even one that would still fit. The
        // 40 wide control of the example needs only 52 more but follows the second, so the row
        // keeps its order.
        bool full = false;
        for (QWidget *control : wanted) {
            const int need = spacing + control->sizeHint().width();
            if (!full && used + need <= room) {
                used += need;
                continue;
            }
            full = true;
            overflowed.append(control);
        }
    }
    m_overflowed = overflowed;
    for (QWidget *control : m_overflowable) {
        const bool shown = (control != m_folders || m_wantFolders) && !overflowed.contains(control);
        // True only when the control's state has to change. Showing or hiding lays the row out
        // again, so it is not done for nothing on each resize.
        if (control->isHidden() == shown)
            control->setVisible(shown);
    }
    if (m_more->isHidden() == !overflowed.isEmpty())
        m_more->setVisible(!overflowed.isEmpty());
}

// Rebuilds the menu from the controls fit() has hidden, with a separator between groups. Texts,
// icons and enabled states are copied from the hidden buttons as they are now.
void ProjectListToolbar::fillOverflowMenu()
{
    // Drops the entries of the last opening. The actions borrowed from the scan and deep menus
    // belong to those menus, so they are only taken out here and not deleted.
    m_moreMenu->clear();
    // Makes an entry that clicks the hidden button. click() works on a hidden button and does
    // nothing on a disabled one, so the entry follows the same path and the same limits as the
    // button.
    const auto entry = [this](const QString &text, QAbstractButton *button) {
        QAction *action = m_moreMenu->addAction(button->icon(), text);
        action->setEnabled(button->isEnabled());
        connect(action, &QAction::triggered, button, &QAbstractButton::click);
        return action;
    };
    for (QWidget *control : std::as_const(m_overflowed)) {
        if (!m_moreMenu->isEmpty())
            m_moreMenu->addSeparator();
        if (control == m_folders) {
            // The picker has no click to forward, so its entries are repeated as a submenu with
            // the current one ticked. If the filter names a folder no longer offered, the index is
            // -1 and nothing is ticked.
            QMenu *folders = m_moreMenu->addMenu(ProjectListTexts::folderTip());
            for (int i = 0; i < m_folders->count(); ++i) {
                QAction *action = folders->addAction(m_folders->itemText(i));
                action->setCheckable(true);
                action->setChecked(i == m_folders->currentIndex());
                connect(action, &QAction::triggered, this, [this, i]() {
                    // setCurrentIndex() does not emit activated, and the filter is set in that
                    // signal's handler. It is therefore emitted by hand, after the index, as a
                    // choice in the picker itself would do.
                    m_folders->setCurrentIndex(i);
                    Q_EMIT m_folders->activated(i);
                });
            }
        } else if (control == m_sourceBox) {
            // Each segment becomes its own entry. Clicking the one already checked leaves it
            // checked, because the group is exclusive.
            for (QAbstractButton *segment : m_source->buttons()) {
                QAction *action = entry(segment->text(), segment);
                action->setCheckable(true);
                action->setChecked(segment->isChecked());
            }
        } else if (control == m_reload) {
            entry(ProjectListTexts::reloadLabel(), m_reload);
        } else if (control == m_scan) {
            entry(m_scan->text(), m_scan);
            // Adds the same action objects as the scan button's own menu, so their connections and
            // enabled states hold here without copying.
            m_moreMenu->addActions(m_scanMenu->actions());
        } else if (control == m_selection) {
            entry(m_selection->text(), m_selection);
        } else if (control == m_deep) {
            entry(m_deep->text(), m_deep);
            m_moreMenu->addAction(m_deepForce);
        } else if (control == m_legendButton) {
            entry(ProjectListTexts::legendTip(), m_legendButton);
        }
    }
}

// Brings the legend in line with the flag in the state. When the two already agree it returns
// early, so a refresh does not move an open legend.
void ProjectListToolbar::syncLegend()
{
    const bool want = m_state.showInfoPopover();
    const bool open = m_legend && m_legend->isVisible();
    if (want == open)
        return;
    // The legend is known to exist here: the flag is off and differs from open, so open was true.
    if (!want) {
        m_legend->hide();
        return;
    }
    // Created the first time it is wanted and kept afterwards. When the user closes it, the flag
    // has to be cleared too, or the next refresh would open it again.
    if (!m_legend) {
        m_legend = new ProjectListLegend(this);
        connect(m_legend, &ProjectListLegend::closed, this, [this]() { m_state.setShowInfoPopover(false); });
    }
    // Below the button, moved left as far as it takes to stay inside the
    // window.
    // Below its button, or below the overflow button that stands in for it.
    QWidget *anchor = m_legendButton->isHidden() ? static_cast<QWidget *>(m_more) : m_legendButton;
    QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height() + 2));
    const int windowRight = window()->mapToGlobal(QPoint(window()->width(), 0)).x();
    // Works in screen coordinates. With a window from 100 to 900 and a legend 300 wide, a button
    // at 850 puts it at 900 - 300 - 8 = 592. The left edge is applied last, so a legend wider than
    // the window starts at 100 and runs over on the right.
    below.setX(std::max(window()->mapToGlobal(QPoint(0, 0)).x(), std::min(below.x(), windowRight - m_legend->width() - 8)));
    m_legend->move(below);
    m_legend->show();
}

// The button is disabled only when refresh() runs, so a click can still arrive just after a scan
// has begun. The check here, repeated in the next three methods, catches that.
void ProjectListToolbar::startScan()
{
    if (m_store.isScanning())
        return;
    // The store's git scan sets the mode, starts the pass, then the triage,
    // and opens the progress window.
    m_store.gitScan();
}

// Runs the git stage without the triage that startScan() chains to it.
void ProjectListToolbar::startGitOnly()
{
    if (m_store.isScanning())
        return;
    m_store.gitScanOnly();
}

// Passes true to ask for the forced form of the scoring, as the menu entry's label announces.
void ProjectListToolbar::startForcedScoring()
{
    if (m_store.isScanning())
        return;
    m_store.aiScan(true);
}

// Has the store look for projects again before it refreshes its cache, and sets the message last,
// so it is written after both steps.
void ProjectListToolbar::reloadFromDisk()
{
    if (m_store.isScanning())
        return;
    m_store.rediscoverProjects();
    m_store.refreshCache();
    m_store.setStatusMessage(ProjectListTexts::reloaded());
}

// Works on the projects that pass the filters at the moment of the click, together with the
// current selection. Unlike the scan methods it is not blocked while a scan runs.
void ProjectListToolbar::toggleSelection()
{
    m_store.setSelectedProjectIds(ProjectListRows::toggledSelection(m_filtered(), m_store.selectedProjectIds()));
}

} // namespace tolvar

/*
 * Shows a scan's progress: ScanProgressView draws the store's scan state and the end of the log
 * file, and ScanProgressWindow manages the one top-level window around it. Store signals request a
 * redraw, which rereads everything from the store, while a 500 ms timer rereads the log during a
 * scan. showSoon() splits the opening in two: it builds the window now and parks it in Opening,
 * and finishOpening() hands it to the SingleWindow a frame later. show() and close() drop a parked
 * window first, so it cannot appear after them.
 */
#include "Views/Shell/ScanProgressWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <algorithm>

#include "Services/Core/TolvarLogger.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/KeyboardHabits.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Shell/SingleWindow.h"

namespace tolvar {

namespace ScanProgressTexts {
QString windowTitle() { return QStringLiteral("Strobian Scan"); }
QString aiTitle() { return QStringLiteral("🤖 KI-Scan"); }
QString gitTitle() { return QStringLiteral("🔍 Git-Scan"); }
QString count(int completed, int total)
{
    return QString::number(completed) + QStringLiteral(" / ") + QString::number(total) + QStringLiteral(" Projekte");
}
QString percent(int value) { return QString::number(value) + QStringLiteral("%"); }
QString agents() { return QStringLiteral("Agents"); }
QString log() { return QStringLiteral("Log"); }
QString cancel() { return QStringLiteral("Abbrechen"); }
QString background() { return QStringLiteral("Im Hintergrund"); }
QString close() { return QStringLiteral("Schließen"); }
QString emptyLog() { return QStringLiteral("(empty)"); }
} // namespace ScanProgressTexts

namespace {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

constexpr int kWindowWidth = 480;
// The least height; the window grows when its layout needs more.
constexpr int kWindowHeight = 340;
constexpr int kViewWidth = 460;
// Counted from the end of the file before empty lines are dropped; at most kShownLogLines of what
// remains reach the labels.
constexpr int kLogPieces = 50;
constexpr int kShownLogLines = 8;
// One frame at 60 Hz.
constexpr qint64 kFrameMs = 16;
// The log grows for as long as the application is used; the window needs
// only its last 50 lines, twice a second, so it reads no more than the end.
constexpr qint64 kLogTailBytes = 256 * 1024;

QLabel *styledLabel(TextStyle style, QWidget *parent, const QString &name, bool oneLine = false)
{
    QLabel *label = oneLine ? new OneLineLabel(parent) : new QLabel(parent);
    label->setObjectName(name);
    label->setFont(Style::font(style));
    // QLabel would otherwise guess the format, and a status message, project or agent name that
    // looks like HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextIfChanged(QLabel *label, const QString &text)
{
    // refresh() sends its texts through here on every redraw; an unchanged label is left alone.
    if (label->text() != text)
        label->setText(text);
}

} // namespace

// -- ScanProgressView -----------------------------------------------------------

ScanProgressView::ScanProgressView(TolvarStore &store, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent), m_store(&store), m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("scanProgressView"));
    buildLayout();
    connectStore();
    // Single shot: each wait is started by scheduleFrameRefresh() for the time left in the frame.
    m_frameWait.setSingleShot(true);
    connect(&m_frameWait, &QTimer::timeout, this, &ScanProgressView::frameRefresh);
    m_logTimer.setInterval(500);
    connect(&m_logTimer, &QTimer::timeout, this, &ScanProgressView::tick);
    // Runs for as long as the view lives; tick() returns at once when no scan is running.
    m_logTimer.start();
    // Sets texts and visibility before makeWindow() takes its size hint.
    refresh();
}

ScanProgressView::~ScanProgressView() = default;

void ScanProgressView::buildLayout()
{
    setFixedWidth(kViewWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Header: title and status line, then the spinner or the check mark.
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = styledLabel(TextStyle::Headline, this, QStringLiteral("title"));
    m_status = styledLabel(TextStyle::Caption, this, QStringLiteral("status"), true);
    titles->addWidget(m_title);
    titles->addWidget(m_status);
    header->addLayout(titles, 1);
    m_spinner = new ActivitySpinner(13, this);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    m_doneMark = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), 16, QColor(), this);
    m_doneMark->setObjectName(QStringLiteral("doneMark"));
    header->addWidget(m_spinner, 0, Qt::AlignVCenter);
    header->addWidget(m_doneMark, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Progress bar and counts.
    auto *progress = new QVBoxLayout;
    progress->setSpacing(4);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // The bar counts in thousandths, finer than whole percent: 1 of 300 projects sets it to 3.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    progress->addWidget(m_progress);
    auto *counts = new QHBoxLayout;
    m_count = styledLabel(TextStyle::Caption, this, QStringLiteral("count"));
    m_percent = styledLabel(TextStyle::Caption, this, QStringLiteral("percent"));
    counts->addWidget(m_count);
    counts->addStretch(1);
    counts->addWidget(m_percent);
    progress->addLayout(counts);
    column->addLayout(progress);

    // The project in hand.
    auto *current = new RoundedFill(8, this);
    current->setObjectName(QStringLiteral("currentProject"));
    auto *currentRow = new QHBoxLayout(current);
    currentRow->setContentsMargins(8, 8, 8, 8);
    currentRow->setSpacing(6);
    m_currentIcon = new SymbolLabel(QStringLiteral("arrow.triangle.2.circlepath"), Style::spec(TextStyle::Caption).points,
                                    QColor(), current);
    m_currentName = styledLabel(TextStyle::Callout, current, QStringLiteral("currentProjectName"), true);
    m_currentName->setFont(Style::font(TextStyle::Callout, QFont::Medium));
    currentRow->addWidget(m_currentIcon, 0, Qt::AlignVCenter);
    currentRow->addWidget(m_currentName, 1);
    m_currentRow = current;
    column->addWidget(current);

    // Agents.
    m_agentsBlock = new QWidget(this);
    m_agentsBlock->setObjectName(QStringLiteral("agents"));
    // Item 0 of this column is the label added below, and agent i is item i + 1. refreshAgents()
    // relies on this order, so nothing else may be put into the layout.
    m_agentRows = new QVBoxLayout(m_agentsBlock);
    m_agentRows->setContentsMargins(0, 0, 0, 0);
    m_agentRows->setSpacing(4);
    QLabel *agentsLabel = styledLabel(TextStyle::Caption, m_agentsBlock, QStringLiteral("agentsLabel"));
    agentsLabel->setText(ScanProgressTexts::agents());
    m_agentRows->addWidget(agentsLabel);
    column->addWidget(m_agentsBlock);

    // Log tail.
    m_logBlock = new QWidget(this);
    m_logBlock->setObjectName(QStringLiteral("log"));
    auto *logColumn = new QVBoxLayout(m_logBlock);
    logColumn->setContentsMargins(0, 0, 0, 0);
    logColumn->setSpacing(2);
    QLabel *logLabel = styledLabel(TextStyle::Caption, m_logBlock, QStringLiteral("logLabel"));
    logLabel->setText(ScanProgressTexts::log());
    logColumn->addWidget(logLabel);
    auto *scroll = new QScrollArea(m_logBlock);
    scroll->setObjectName(QStringLiteral("logScroll"));
    scroll->setFixedHeight(100);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box takes the viewport's width; there is no horizontal scroll bar to reach anything
    // wider.
    scroll->setWidgetResizable(true);
    auto *logBox = new RoundedFill(6, scroll);
    logBox->setObjectName(QStringLiteral("logBox"));
    auto *lines = new QVBoxLayout(logBox);
    lines->setContentsMargins(6, 4, 6, 4);
    lines->setSpacing(1);
    // A fixed set of labels that refreshLogBlock() fills or hides, so the updates twice a second
    // create no widgets.
    for (int i = 0; i < kShownLogLines; ++i) {
        auto *line = new OneLineLabel(logBox);
        line->setObjectName(QStringLiteral("logLine"));
        line->setFont(Style::monospaced(10));
        lines->addWidget(line);
        m_logLabels.append(line);
    }
    lines->addStretch(1);
    scroll->setWidget(logBox);
    scroll->viewport()->setAutoFillBackground(false);
    // The box holds fewer lines than it shows at this font: it follows the
    // tail, so the newest line (the last ✅ or ❌) is always in view.
    QScrollBar *bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int max) { bar->setValue(max); });
    logColumn->addWidget(scroll);
    column->addWidget(m_logBlock);

    column->addStretch(1);

    // Buttons at the trailing edge.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(ScanProgressTexts::cancel(), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    m_cancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape));
    m_background = new QPushButton(ScanProgressTexts::background(), this);
    m_background->setObjectName(QStringLiteral("background"));
    m_background->setAutoDefault(false);
    m_close = new QPushButton(ScanProgressTexts::close(), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setDefault(true);
    m_close->setShortcut(QKeySequence(Qt::Key_Return));
    // Return and the keypad's Enter, as a dialog's default button takes.
    // The button's own shortcut, so it holds only while the button shows:
    // during a scan Enter presses the focused button, as Return does.
    auto *enter = new QShortcut(QKeySequence(Qt::Key_Enter), m_close);
    connect(enter, &QShortcut::activated, m_close, &QPushButton::click);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_background);
    buttons->addWidget(m_close);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this]() {
        // The view may outlive the store, so the pointer is checked at each use.
        if (m_store)
            m_store->cancelScan();
    });
    auto dismiss = [this]() {
        // The action may delete this view's window; nothing runs after it.
        if (m_onDismiss)
            m_onDismiss();
    };
    connect(m_background, &QPushButton::clicked, this, dismiss);
    connect(m_close, &QPushButton::clicked, this, dismiss);
    // Escape closes the window as "Im Hintergrund" and "Schließen" do: a
    // running scan goes on (Ctrl+Escape is the one that cancels).
    KeyboardHabits::onEscape(this, dismiss);
}

void ScanProgressView::connectStore()
{
    TolvarStore *store = m_store.data();
    // These decide which blocks, buttons and titles show, so they go to the refresh queue without
    // the frame limit that the second group gets.
    for (auto signal : {&TolvarStore::isScanningChanged, &TolvarStore::scanModeChanged,
                        &TolvarStore::scanTotalChanged, &TolvarStore::agentStatusChanged})
        connect(store, signal, this, &ScanProgressView::scheduleRefresh);
    // What every finished or started project changes.
    for (auto signal : {&TolvarStore::statusMessageChanged, &TolvarStore::scanCompletedChanged,
                        &TolvarStore::currentScanProjectChanged})
        connect(store, signal, this, &ScanProgressView::scheduleFrameRefresh);
}

void ScanProgressView::scheduleRefresh()
{
    m_refreshQueue.request();
}

void ScanProgressView::scheduleFrameRefresh()
{
    // A pending refresh or a running wait will read the store's values of that later moment, so
    // this signal needs no redraw of its own.
    if (m_refreshQueue.pending() || m_frameWait.isActive())
        return;
    // With no frameRefresh() so far, a full frame counts as passed and the first change is not
    // held back. Otherwise the rest of the frame is waited out: 5 ms after the last one, the timer
    // gets 11 ms.
    const qint64 since = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : kFrameMs;
    if (since >= kFrameMs)
        m_refreshQueue.request();
    else
        m_frameWait.start(int(kFrameMs - since));
}

void ScanProgressView::frameRefresh()
{
    // Ends a wait that is still running, which would only cause a second redraw. The clock
    // restarts before the work, so the time refresh() takes counts towards the frame.
    m_frameWait.stop();
    m_sinceRefresh.start();
    refresh();
}

// The share of projects done. A total of zero or less gives 0 instead of a division by zero. The
// result is not limited to 1: 12 of 10 gives 1.2, and refresh() clamps the bar's value to 1000.
double ScanProgressView::fraction(int completed, int total)
{
    if (total < 1)
        return 0.0;
    return static_cast<double>(completed) / static_cast<double>(total);
}

// Sets the whole view from the store's present state, whichever signal asked for it, so skipped or
// merged signals lose nothing. It reads no file: the log lines are those of the last refreshLog().
void ScanProgressView::refresh()
{
    if (!m_store)
        return;
    const TolvarStore &store = *m_store;
    const QPalette &pal = palette();
    // Colours are taken from the palette at each refresh, so after a theme switch a refresh is
    // enough.
    const QColor secondary = Style::foreground(Emphasis::Secondary, pal);
    const bool scanning = store.isScanning();
    const bool ai = store.scanMode() == TolvarStore::ScanMode::Ai;

    setTextIfChanged(m_title, ai ? ScanProgressTexts::aiTitle() : ScanProgressTexts::gitTitle());
    setTextIfChanged(m_status, store.statusMessage());
    Style::setTextColor(m_status, secondary);
    m_spinner->setVisible(scanning);
    m_doneMark->setVisible(!scanning);
    m_doneMark->setColor(Style::color(SystemColor::Green, pal));

    const int completed = store.scanCompleted();
    const int total = store.scanTotal();
    const double part = fraction(completed, total);
    m_progress->setValue(std::clamp(static_cast<int>(part * 1000.0), 0, 1000));
    QPalette barPalette = m_progress->palette();
    // Green starts strictly above 0.9: 9 of 10 is still blue, 19 of 20 is green.
    barPalette.setColor(QPalette::Highlight, Style::color(part > 0.9 ? SystemColor::Green : SystemColor::Blue, pal));
    m_progress->setPalette(barPalette);
    setTextIfChanged(m_count, ScanProgressTexts::count(completed, total));
    // Whole percent in integers: 29 of 100 is 29 %, where 0.29 × 100 in
    // floating point falls just short and would be cut to 28.
    const int percent = total < 1 ? 0 : static_cast<int>(static_cast<qint64>(completed) * 100 / total);
    setTextIfChanged(m_percent, ScanProgressTexts::percent(percent));
    Style::setTextColor(m_count, secondary);
    Style::setTextColor(m_percent, secondary);

    // Between projects the optional may be empty even during a scan; the row is hidden then, and
    // the name is read only when there is one.
    const bool showCurrent = scanning && store.currentScanProject().has_value();
    if (showCurrent)
        setTextIfChanged(m_currentName, *store.currentScanProject());
    m_currentIcon->setColor(Style::color(SystemColor::Blue, pal));
    m_currentRow->setFill(Style::withOpacity(Style::foreground(Emphasis::Quaternary, pal), 0.5));
    m_currentRow->setVisible(showCurrent);

    m_agentsBlock->setVisible(ai && store.agentStatus().has_value());
    // Also runs while the block is hidden, so rows of an agent list that has gone are removed.
    refreshAgents();

    // Cancel and background belong to a running scan, close to a finished one; the two sets are
    // never shown together.
    m_cancel->setVisible(scanning);
    m_background->setVisible(scanning);
    m_close->setVisible(!scanning);

    refreshLogBlock();
    // Comes last because the blocks shown or hidden above change the height needed, and a window
    // of fixed size does not follow its layout by itself. A hint of 400 gives 400, one of 300
    // gives 340. A view with no window around it is its own window() and keeps its size.
    if (QWidget *frame = window(); frame != this && frame->isWindow()) {
        frame->setFixedSize(kWindowWidth, std::max(kWindowHeight, frame->sizeHint().height()));
    }
}

// Brings the rows in line with the store's agents. They are rebuilt only when the names or their
// order change; otherwise just the dots and spinners are updated, and the widgets stay. The store
// pointer is not checked here, so the caller must have done it, as refresh() does.
void ScanProgressView::refreshAgents()
{
    // No agent status counts as an empty list, which leaves only the label.
    const QList<TolvarStore::AgentProgress> rows = m_store->agentStatus().value_or(QList<TolvarStore::AgentProgress>());
    QStringList names;
    for (const auto &row : rows)
        names.append(row.name);
    if (names != m_agentNames) {
        // The rows take no focus, so they can be rebuilt when the list changes.
        while (m_agentRows->count() > 1) {
            // The index stays 1 because each removal moves the next row into that place, while the
            // label at 0 is kept. takeAt() only detaches the item, so the widget and the item are
            // both deleted here.
            QLayoutItem *item = m_agentRows->takeAt(1);
            delete item->widget();
            delete item;
        }
        for (const auto &row : rows) {
            auto *line = new QWidget(m_agentsBlock);
            line->setObjectName(QStringLiteral("agent:") + row.name);
            auto *layout = new QHBoxLayout(line);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(6);
            auto *dot = new RoundedFill(3, line);
            dot->setFixedSize(6, 6);
            dot->setObjectName(QStringLiteral("agentDot"));
            QLabel *name = styledLabel(TextStyle::Caption2, line, QStringLiteral("agentName"));
            name->setText(row.name);
            auto *spinner = new ActivitySpinner(12, line);
            spinner->setObjectName(QStringLiteral("agentSpinner"));
            layout->addWidget(dot, 0, Qt::AlignVCenter);
            layout->addWidget(name);
            layout->addWidget(spinner, 0, Qt::AlignVCenter);
            layout->addStretch(1);
            m_agentRows->addWidget(line);
            // A child added to a visible parent is not shown at once by itself, and a hidden row
            // would be missing from the size hint that refresh() takes afterwards.
            line->show();
        }
        // Stored once the rows stand, so that equal names mean matching rows the next time.
        m_agentNames = names;
    }
    const QPalette &pal = palette();
    for (int i = 0; i < rows.size(); ++i) {
        // Skips the label at item 0. The item exists because the names, and with them the number
        // of rows, were matched above.
        QWidget *line = m_agentRows->itemAt(i + 1)->widget();
        const auto &row = rows.at(i);
        // done is asked first, so an agent with both flags set gets the green dot. One with
        // neither is waiting and gets a faint one.
        const QColor color = row.done      ? Style::color(SystemColor::Green, pal)
                             : row.running ? Style::color(SystemColor::Blue, pal)
                                           : Style::withOpacity(Style::foreground(Emphasis::Secondary, pal), 0.3);
        // Found by the object names given when the row was built. The results are used without a
        // null check, so a name changed there must be changed here too.
        line->findChild<RoundedFill *>(QStringLiteral("agentDot"))->setFill(color);
        line->findChild<QWidget *>(QStringLiteral("agentSpinner"))->setVisible(row.running);
    }
    Style::setTextColor(m_agentsBlock->findChild<QLabel *>(QStringLiteral("agentsLabel")),
                        Style::foreground(Emphasis::Secondary, pal));
}

// Draws m_logLines as they stand without touching the file, so both refresh() and tick() can call
// it. With no lines the whole block is hidden.
void ScanProgressView::refreshLogBlock()
{
    const QPalette &pal = palette();
    m_logBlock->setVisible(!m_logLines.isEmpty());
    Style::setTextColor(m_logBlock->findChild<QLabel *>(QStringLiteral("logLabel")),
                        Style::foreground(Emphasis::Secondary, pal));
    m_logBlock->findChild<RoundedFill *>(QStringLiteral("logBox"))->setFill(Style::withOpacity(Style::foreground(Emphasis::Quaternary, pal), 0.3));
    // The newest lines: of 50, mid() starts at 42. With 3 lines the difference is negative, and
    // the lower limit of 0 takes them all.
    const QStringList shown = m_logLines.mid(std::max<qsizetype>(0, m_logLines.size() - kShownLogLines));
    for (int i = 0; i < m_logLabels.size(); ++i) {
        QLabel *label = m_logLabels.at(i);
        // Labels left over are hidden, so a short log fills the box from the top.
        if (i >= shown.size()) {
            label->hide();
            continue;
        }
        const QString &line = shown.at(i);
        setTextIfChanged(label, line);
        // The failure mark is asked first: a line holding both marks is red.
        const QColor color = line.contains(QStringLiteral("❌"))   ? Style::color(SystemColor::Red, pal)
                             : line.contains(QStringLiteral("✅")) ? Style::color(SystemColor::Green, pal)
                                                                   : Style::foreground(Emphasis::Secondary, pal);
        Style::setTextColor(label, color);
        label->show();
    }
}

// Returns the non-empty lines among the last 50, oldest first. A file that cannot be opened,
// positioned or decoded gives the single placeholder line, so the block stays visible. An empty
// file gives an empty list, which hides the block.
QStringList ScanProgressView::readLogTail(const QString &path)
{
    const QStringList unreadable{ScanProgressTexts::emptyLog()};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable;
    const qint64 size = file.size();
    // A file of 300 KiB is read from 44 KiB on; one of up to 256 KiB is read from 0 and keeps its
    // first line.
    const qint64 start = std::max<qint64>(0, size - kLogTailBytes);
    if (start > 0 && !file.seek(start))
        return unreadable;
    QByteArray bytes = file.readAll();
    if (start > 0) {
        // Start after the first line feed: the cut line is incomplete.
        const qsizetype feed = bytes.indexOf('\n');
        // Without a line feed the tail is the inside of one long line, and nothing of it is kept.
        // Cutting the bytes before decoding also removes a UTF-8 character split by the seek,
        // which would otherwise count as a decoding error.
        bytes = feed < 0 ? QByteArray() : bytes.mid(feed + 1);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // One invalid sequence anywhere in the tail is enough to replace all of it with the
    // placeholder.
    if (decoder.hasError())
        return unreadable;
    QStringList pieces = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // Empty pieces count towards the 50. A log of 60 lines that ends in a line feed splits into 61
    // pieces, the last one empty, so 49 lines are left in the end.
    if (pieces.size() > kLogPieces)
        pieces = pieces.mid(pieces.size() - kLogPieces);
    // Joining and splitting again drops the empty pieces, after the limit has been applied.
    return pieces.join(QLatin1Char('\n')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void ScanProgressView::refreshLog()
{
    // Only stores the lines; the caller has to redraw the block.
    m_logLines = readLogTail(TolvarLogger::filePath());
}

void ScanProgressView::tick()
{
    // Without a running scan the file is not read.
    if (!m_store || !m_store->isScanning())
        return;
    refreshLog();
    // Only the log block is redrawn; changes in the store bring their own refresh through the
    // signals.
    refreshLogBlock();
}

void ScanProgressView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The log is read first because refresh() draws the lines and sizes the window with them. A
    // window opened when no scan is running gets its lines here, as tick() reads nothing then.
    refreshLog();
    refresh();
}

void ScanProgressView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A theme switch: the colours derive from the palette.
    if (event->type() == QEvent::PaletteChange)
        scheduleRefresh();
}

// -- ScanProgressWindow ---------------------------------------------------------

SingleWindow &ScanProgressWindow::single()
{
    // One holder for the whole process, created at the first call and shared by all the static
    // functions.
    static SingleWindow window;
    return window;
}

namespace {

// The window showSoon() built and its second step shows, with the store
// it shows.
struct Opening
{
    // Owned by this struct while it is parked, although a QPointer does not delete by itself:
    // either cancel() or the destructor deletes it, or finishOpening() passes it on.
    QPointer<QWidget> window;
    QPointer<TolvarStore> store;

    ~Opening()
    {
        // Static: it outlives the application object, and its window goes
        // with the process then.
        if (QCoreApplication::instance())
            delete window.data();
    }

    // Drops the parked window, if there is one; with none, deleting null does nothing. The opening
    // timer is the window's child and the quit connection has it as context, so both go with it.
    void cancel()
    {
        // Never shown, so none of its own signals is running.
        delete window.data();
        // The window's pointer clears itself on deletion, but the store lives on and has to be
        // forgotten by hand.
        store = nullptr;
    }
};

Opening &opening()
{
    static Opening state;
    return state;
}

} // namespace

std::unique_ptr<QWidget> ScanProgressWindow::makeWindow(TolvarStore &store)
{
    // A tool window that stays above the others. With CustomizeWindowHint only the named parts of
    // the title bar appear: the title and the close button.
    auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint
                                                         | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("scanProgressWindow"));
    window->setWindowTitle(ScanProgressTexts::windowTitle());
    auto *layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback captures nothing and goes through the static close(), so it holds no pointer
    // that could dangle. The view is 460 wide in a window of 480, which leaves 10 on each side.
    layout->addWidget(new ScanProgressView(store, []() { ScanProgressWindow::close(); }, window.get()), 0,
                      Qt::AlignHCenter);
    // The same rule as at the end of refresh(), so the two must be changed together.
    window->setFixedSize(kWindowWidth, std::max(kWindowHeight, window->sizeHint().height()));
    return window;
}

void ScanProgressWindow::show(TolvarStore &store)
{
    // A window still parked by showSoon() would otherwise come up after this one.
    opening().cancel();
    single().show([&store]() { return makeWindow(store); });
}

// Opens the window without building and showing it in one go. An open window is handled by
// SingleWindow at once; a window already parked for this store is left to its timer; in any other
// case a new one is built, parked and shown by finishOpening() one frame later.
void ScanProgressWindow::showSoon(TolvarStore &store)
{
    Opening &state = opening();
    if (single().isOpen()) {
        state.cancel();
        single().show([&store]() { return makeWindow(store); });
        return;
    }
    // Repeated calls keep the first timer, so they do not put off the opening. Another store falls
    // through and replaces the parked window.
    if (state.window && state.store == &store)
        return;
    state.cancel();
    std::unique_ptr<QWidget> fresh = makeWindow(store);
    // Ownership moves to Opening here, and back into a unique_ptr in finishOpening().
    state.window = fresh.release();
    state.store = &store;
    // A timer, not a queued call: queued calls run in the same batch as the
    // build's own posted events (layout, polish). And a frame later, not at
    // once: what falls due meanwhile (the waiting input, an animation's next
    // frame) runs between the two halves instead of after both. Owned by the
    // window: a cancelled opening leaves no call behind.
    auto *next = new QTimer(state.window.data());
    next->setSingleShot(true);
    QObject::connect(next, &QTimer::timeout, next, []() { finishOpening(); });
    next->start(int(kFrameMs));
    // The quit runs the event loop on while background work ends: a window
    // not yet shown by then never appears.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, state.window.data(), []() { opening().cancel(); });
}

// The second half of showSoon(), run by the parked window's timer.
void ScanProgressWindow::finishOpening()
{
    Opening &state = opening();
    if (!state.window)
        return;
    // The store was destroyed during the wait, so the window has nothing left to show and is
    // dropped.
    if (!state.store) {
        state.cancel();
        return;
    }
    QWidget *built = state.window.data();
    // Forgotten before it is handed over: a later cancel() would otherwise delete a window that
    // the SingleWindow holds.
    state.window = nullptr;
    state.store = nullptr;
    // The builder wraps an existing pointer, so it may run only once; a second call would give the
    // same window two owners.
    single().show([built]() { return std::unique_ptr<QWidget>(built); });
}

void ScanProgressWindow::close()
{
    // Both halves are ended: a window still waiting to be shown and one already held by single().
    opening().cancel();
    single().close();
}

bool ScanProgressWindow::isOpen()
{
    // A parked window counts as open, so the answer is already true right after showSoon().
    return opening().window || single().isOpen();
}

QWidget *ScanProgressWindow::window()
{
    // The parked window comes first, in step with isOpen(), so callers can reach it before it is
    // shown.
    if (QWidget *built = opening().window.data())
        return built;
    return single().window();
}

} // namespace tolvar

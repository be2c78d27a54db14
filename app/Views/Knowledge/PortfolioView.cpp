/*
 * Lets the user search the portfolio, browse its tags, ask it questions and start scans. Store
 * signals, typed queries and tag choices go through m_queue.request() instead of calling refresh()
 * directly. refresh() updates the toolbar and picks the empty page or the content page;
 * rebuildSection() then replaces the lower section with results, a tag's detail or the tag map.
 * The chat panel sits outside that section, so a rebuild leaves the question and answer alone.
 * ask() awaits the store in a coroutine and returns to the view only if it still exists.
 */
#include "Views/Knowledge/PortfolioView.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcorotask.h>

#include "Services/Core/UrlOpener.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CapabilityHeatmap.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/InUse.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/SearchBox.h"
#include "Views/Kit/Symbols.h"
#include "Views/Knowledge/HitRow.h"
#include "Views/Knowledge/PortfolioTexts.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {

constexpr int kSearchFieldWidth = 220;
constexpr qreal kSymbolPoints = 13;
// The wait before another attempt to replace a section that is in use.
constexpr int kInUseRetryMs = 250;
constexpr int kTop = 8;
// Passed to searchPortfolio() together with kTop; the rows show the score as a percentage.
constexpr float kMinScore = 0.25f;
// Passed to tagHistogram(). The map's header shows the number of rows that came back, which can be
// smaller.
constexpr int kMapRows = 30;
constexpr int kMapHeight = 430;

// The colour is read from the owner's palette at the moment of the call, so a later palette change
// needs a new icon.
QIcon icon(const QString &symbol, const QWidget *owner, Emphasis emphasis = Emphasis::Primary)
{
    return PanelPieces::symbolIcon(symbol, kSymbolPoints, Style::foreground(emphasis, owner->palette()));
}

// The answer: inline Markdown without HTML, single line breaks kept,
// selectable. It loads nothing (no images, no files), and a link opens
// only when it is an http(s) address.
class AnswerView final : public QTextBrowser
{
public:
    AnswerView(TolvarStore &store, QWidget *parent) : QTextBrowser(parent), m_store(store)
    {
        setObjectName(QStringLiteral("answer"));
        // With this off, a click only emits anchorClicked and the browser never navigates by
        // itself. The handler below then decides what happens to the link.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFrameShape(QFrame::NoFrame);
        // The widget grows to the full height of its text, so the surrounding scroll area does the
        // scrolling.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextBrowserInteraction);
        setFont(Style::font(TextStyle::Callout));
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
        document()->setDocumentMargin(0);
        // Follows each new layout, whether the text or the width changed. The height is rounded up
        // and gets 2 pixels to spare: 40.3 becomes 41 + 2 = 43. Rounding down could cut off the
        // last line, as there is no scroll bar to reach it.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this](const QSizeF &size) { setFixedHeight(int(std::ceil(size.height())) + 2); });
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
            // A relative link has an empty scheme and is ignored, just like file: or mailto:
            // links.
            const QString scheme = url.scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                m_store.environment().urlOpener->open(url);
        });
    }

    // Replaces the whole document, so nothing of an earlier answer remains.
    void setAnswer(const QString &answer)
    {
        QString kept = answer;
        // Markdown joins lines separated by a single break; two spaces before the break make it a
        // hard one. "a\nb" becomes "a  \nb" and shows as two lines. An empty line then holds only
        // spaces, which still separates paragraphs.
        kept.replace(QStringLiteral("\n"), QStringLiteral("  \n"));
        document()->setMarkdown(kept, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                                       | QTextDocument::MarkdownNoHTML));
    }

    // Called by the document for images and other resources. The invalid QVariant means nothing is
    // fetched, whatever address the answer contains.
    QVariant loadResource(int, const QUrl &) override { return {}; }

private:
    TolvarStore &m_store;
};

// The legend's bar: cool to hot, 70 × 8, a capsule.
class HeatBar final : public QWidget
{
public:
    explicit HeatBar(QWidget *parent) : QWidget(parent) { setFixedSize(70, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Runs across the full width, from x = 0 to x = 70, so the left end matches the "selten"
        // label and the right end "in vielen Projekten".
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, HeatColor::cool());
        gradient.setColorAt(1, HeatColor::hot());
        painter.fillPath(DesignKit::capsule(QRectF(rect())), gradient);
    }
};

// The parameters are passed by value, because they must live in the coroutine's frame while it is
// suspended; a reference to the caller's local question would dangle. The store is a bare pointer
// and must outlive the wait.
QCoro::Task<> askTask(QPointer<PortfolioView> view, TolvarStore *store, QString question,
                      std::function<void(QString)> done)
{
    const QString answer = co_await store->askPortfolio(question);
    // The view can be destroyed during the wait, which sets the QPointer to null. The answer is
    // then dropped, and done() may rely on a live view.
    if (view)
        done(answer);
}

QLabel *caption(const QString &text, TextStyle style, Emphasis emphasis, QWidget *parent)
{
    QLabel *label = PanelPieces::label(text, style, parent, Style::foreground(emphasis, parent->palette()));
    // QLabel would otherwise guess the format, and a query containing tags could be rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Both pages and the toolbar must exist before refresh() runs, since it uses their widgets without
// null checks. The closing call fills in the first state without waiting for a store signal.
PortfolioView::PortfolioView(TolvarStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("portfolioView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    m_states = new QStackedWidget(this);
    m_states->addWidget(buildEmptyState());
    m_states->addWidget(buildContent());
    column->addWidget(m_states, 1);
    // One handler serves all four signals, because refresh() reads the whole state from the store
    // again and does not need to know what changed.
    const auto queue = [this]() { m_queue.request(); };
    connect(&store, &TolvarStore::cachedFoldersChanged, this, queue);
    connect(&store, &TolvarStore::capabilityIndexChanged, this, queue);
    connect(&store, &TolvarStore::isScanningChanged, this, queue);
    connect(&store, &TolvarStore::currentScanProjectChanged, this, queue);
    refresh();
}

QWidget *PortfolioView::buildToolbar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("toolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    const SearchBox search = SearchBox::make(bar, PortfolioTexts::searchPlaceholder(), PortfolioTexts::clearSearch(),
                                             kSearchFieldWidth, kSymbolPoints);
    m_search = search.field;
    m_clear = search.clear;
    // textEdited fires for user input only. setQuery() can therefore call setText() without being
    // called back through this connection.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { setQuery(text); });
    connect(m_clear, &QToolButton::clicked, this, [this]() { setQuery(QString()); });
    row->addWidget(search.box);
    row->addStretch(1);

    // Status and count share this place in the row: refresh() shows the status during a scan and
    // the count otherwise.
    m_status = new QWidget(bar);
    m_status->setObjectName(QStringLiteral("scanStatus"));
    auto *statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(5);
    auto *spinner = new ActivitySpinner(8, m_status);
    spinner->setObjectName(QStringLiteral("scanSpinner"));
    statusRow->addWidget(spinner);
    m_statusName = PanelPieces::label(QString(), TextStyle::Caption, m_status,
                                      Style::color(SystemColor::Orange, palette()));
    m_statusName->setObjectName(QStringLiteral("scanName"));
    m_statusName->setTextFormat(Qt::PlainText);
    statusRow->addWidget(m_statusName);
    row->addWidget(m_status);
    m_count = caption(QString(), TextStyle::Caption, Emphasis::Secondary, bar);
    m_count->setObjectName(QStringLiteral("count"));
    row->addWidget(m_count);

    m_scanMenu = new QToolButton(bar);
    m_scanMenu->setObjectName(QStringLiteral("scanMenu"));
    m_scanMenu->setText(PortfolioTexts::scanMenu());
    m_scanMenu->setIcon(icon(QStringLiteral("brain.head.profile"), this));
    m_scanMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_scanMenu->setAutoRaise(true);
    m_scanMenu->setPopupMode(QToolButton::InstantPopup);
    m_scanMenu->setToolTip(PortfolioTexts::scanTip());
    m_scanMenu->setCursor(Qt::PointingHandCursor);
    auto *menu = new QMenu(m_scanMenu);
    // Both entries end in startScan(); false is the scan of changed projects, true the forced one.
    QAction *changed = menu->addAction(PortfolioTexts::scanChanged(), this, [this]() { startScan(false); });
    changed->setObjectName(QStringLiteral("scanChanged"));
    QAction *force = menu->addAction(PortfolioTexts::scanForce(), this, [this]() { startScan(true); });
    force->setObjectName(QStringLiteral("scanForce"));
    m_scanMenu->setMenu(menu);
    row->addWidget(m_scanMenu);
    return bar;
}

QWidget *PortfolioView::buildEmptyState()
{
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(m_empty);
    column->setContentsMargins(40, 24, 40, 24);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new SymbolLabel(QStringLiteral("brain.head.profile"), 40,
                                      Style::foreground(Emphasis::Secondary, palette()), m_empty),
                      0, Qt::AlignHCenter);
    QLabel *title = PanelPieces::label(PortfolioTexts::emptyTitle(), TextStyle::Title2, m_empty, QColor(), QFont::Bold);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel *description = caption(PortfolioTexts::emptyDescription(), TextStyle::Body, Emphasis::Secondary, m_empty);
    description->setObjectName(QStringLiteral("emptyDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    // A fixed width, so the wrapped text gets the height of all its lines.
    description->setFixedWidth(480);
    column->addWidget(description, 0, Qt::AlignHCenter);
    m_emptyButton = new QPushButton(icon(QStringLiteral("brain.head.profile"), this), PortfolioTexts::emptyButton(),
                                    m_empty);
    m_emptyButton->setObjectName(QStringLiteral("scanEmpty"));
    m_emptyButton->setDefault(true);
    m_emptyButton->setCursor(Qt::PointingHandCursor);
    connect(m_emptyButton, &QPushButton::clicked, this, [this]() { startScan(false); });
    column->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_empty;
}

// Puts the chat above a holder whose layout, m_sectionColumn, receives the current section. The
// holder stays empty until rebuildSection() runs.
QWidget *PortfolioView::buildContent()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("content"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A permanent scroll bar keeps the content width constant when sections of different heights
    // replace each other.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *inner = new QWidget(m_scroll);
    auto *stack = new QVBoxLayout(inner);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(16);
    stack->addWidget(buildChat(inner));
    auto *sectionHolder = new QWidget(inner);
    sectionHolder->setObjectName(QStringLiteral("sectionHolder"));
    m_sectionColumn = new QVBoxLayout(sectionHolder);
    m_sectionColumn->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(sectionHolder);
    stack->addStretch(1);
    m_scroll->setWidget(inner);
    return m_scroll;
}

// Creates the input row and the hidden answer. refreshChat() comes last because it needs the
// field, the button and the spinner.
QWidget *PortfolioView::buildChat(QWidget *parent)
{
    auto *panel = new Panel(parent);
    panel->setObjectName(QStringLiteral("chatPanel"));
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new SymbolLabel(QStringLiteral("bubble.left.and.text.bubble.right"), 15,
                                      Style::color(SystemColor::Purple, palette()), panel));
    header->addWidget(PanelPieces::label(PortfolioTexts::chatTitle(), TextStyle::Headline, panel));
    header->addStretch(1);
    panel->addLayout(header);
    auto *input = new QHBoxLayout;
    input->setSpacing(8);
    m_question = new QLineEdit(panel);
    m_question->setObjectName(QStringLiteral("question"));
    m_question->setPlaceholderText(PortfolioTexts::chatPlaceholder());
    connect(m_question, &QLineEdit::returnPressed, this, [this]() { ask(); });
    // textChanged also covers text set by code, so the send button follows every change of the
    // field.
    connect(m_question, &QLineEdit::textChanged, this, [this]() { refreshChat(); });
    input->addWidget(m_question, 1);
    m_send = new QPushButton(panel);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setToolTip(PortfolioTexts::sendTip());
    m_send->setAccessibleName(PortfolioTexts::sendTip());
    m_send->setIcon(icon(QStringLiteral("paperplane.fill"), this));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setFixedWidth(44);
    // The layout places the spinner inside the button, where it takes the place of the icon while
    // a question is pending.
    auto *sendLayout = new QHBoxLayout(m_send);
    sendLayout->setContentsMargins(0, 0, 0, 0);
    m_sendSpinner = new ActivitySpinner(10, m_send);
    m_sendSpinner->setObjectName(QStringLiteral("sendSpinner"));
    sendLayout->addWidget(m_sendSpinner, 0, Qt::AlignCenter);
    m_sendSpinner->hide();
    connect(m_send, &QPushButton::clicked, this, [this]() { ask(); });
    input->addWidget(m_send);
    panel->addLayout(input);
    auto *answer = new AnswerView(m_store, panel);
    answer->hide();
    // The member gives the other methods access to the answer; showAnswer() casts it back to
    // AnswerView, so no other type may be stored here.
    m_answer = answer;
    panel->addWidget(answer);
    refreshChat();
    return panel;
}

QString PortfolioView::chatQuestion() const
{
    return m_question->text();
}

namespace {

// Spaces and tabs only; line breaks stay.
QString trimBlanks(const QString &text)
{
    // Narrows a half-open range from both ends. "\t hi \n" gives "hi \n", because the final line
    // break stops the second loop. For text of blanks only, start meets end and the result is
    // empty.
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// Derives button, icon and spinner from m_asking and the field. Call it after each change of
// m_asking, or the button keeps its old state.
void PortfolioView::refreshChat()
{
    m_send->setEnabled(!m_asking && !trimBlanks(m_question->text()).isEmpty());
    m_send->setIcon(m_asking ? QIcon() : icon(QStringLiteral("paperplane.fill"), this));
    m_sendSpinner->setVisible(m_asking);
}

// Brings the widget in line with m_chatAnswer. An empty answer hides it, so it takes no space in
// the panel.
void PortfolioView::showAnswer()
{
    auto *answer = static_cast<AnswerView *>(m_answer);
    if (m_chatAnswer.isEmpty()) {
        answer->clear();
        answer->hide();
        return;
    }
    answer->setAnswer(m_chatAnswer);
    answer->show();
}

void PortfolioView::ask()
{
    const QString question = trimBlanks(m_question->text());
    // Return in the field gets here even when the send button is disabled, so both conditions are
    // checked again.
    if (question.isEmpty() || m_asking)
        return;
    // Must be set before askTask() starts: the coroutine runs at once up to its first real
    // suspension and could finish within the call. Setting the flag afterwards would then leave
    // the chat busy for good.
    m_asking = true;
    m_chatAnswer.clear();
    showAnswer();
    refreshChat();
    QPointer<PortfolioView> self(this);
    // The callback uses self without a check because askTask() tests the same pointer immediately
    // before calling it.
    askTask(self, &m_store, question, [self](QString answer) {
        self->m_chatAnswer = answer;
        self->m_asking = false;
        self->showAnswer();
        self->refreshChat();
    });
}

QString PortfolioView::renderedAnswer() const
{
    // isHidden() reports an explicit hide, unlike isVisible(), which is also false while the
    // window itself is not shown. The text comes back without its Markdown marks.
    return m_answer->isHidden() ? QString() : m_answer->toPlainText();
}

// Entry point for typing, the clear button and selectTag(). Field and clear button are brought in
// line first, even when the query is unchanged; only a real change requests a refresh.
void PortfolioView::setQuery(const QString &query)
{
    // Setting equal text again would move the cursor to the end while the user types in the
    // middle.
    if (m_search->text() != query)
        m_search->setText(query);
    m_clear->setVisible(!query.isEmpty());
    if (m_query == query)
        return;
    m_query = query;
    m_queue.request();
}

void PortfolioView::selectTag(const QString &tag)
{
    m_chatAnswer.clear();
    showAnswer();
    // A query takes precedence over a tag in rebuildSection(), so it has to be emptied for the
    // tag's detail to appear.
    setQuery(QString());
    m_selectedTag = tag;
    // Needed even after setQuery(), which requests nothing if the query was already empty.
    m_queue.request();
}

void PortfolioView::clearTag()
{
    m_selectedTag.reset();
    m_queue.request();
}

void PortfolioView::startScan(bool force)
{
    // Guards every caller, independent of whether refresh() has already disabled the scan
    // controls.
    if (m_store.isScanning())
        return;
    m_store.capabilityScan(force);
}

bool PortfolioView::showsEmptyState() const
{
    return m_states->currentWidget() == m_empty;
}

void PortfolioView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window,
    // and need no new check.
    if (event->spontaneous())
        return;
    QPointer<PortfolioView> self(this);
    // Deferred to the event loop so that showing the window is not held up. The index is rebuilt
    // only if it is empty although at least one capability is stored.
    QTimer::singleShot(0, this, [self]() {
        if (self && self->m_store.capabilityIndex().isEmpty() && self->m_store.portfolioCapabilityTotal() >= 1)
            self->m_store.rebuildCapabilityIndex();
    });
}

void PortfolioView::refresh()
{
    const bool scanning = m_store.isScanning();
    const int total = m_store.portfolioCapabilityTotal();
    m_status->setVisible(scanning);
    // Without a current project name the label falls back to "scanne…".
    m_statusName->setText(m_store.currentScanProject().value_or(PortfolioTexts::scanning()));
    m_count->setVisible(!scanning);
    m_count->setText(PortfolioTexts::capabilityCount(total));
    m_scanMenu->setEnabled(!scanning);
    for (QAction *entry : m_scanMenu->menu()->actions())
        entry->setEnabled(!scanning);
    m_emptyButton->setEnabled(!scanning);
    // The cast gives both branches of the conditional the same pointer type.
    m_states->setCurrentWidget(total == 0 ? m_empty : static_cast<QWidget *>(m_scroll));
    // With no capabilities the empty page wins over any query or tag. Both are kept, so the
    // matching section is built once the total rises above 0.
    if (total == 0) {
        m_section = Section::None;
        return;
    }
    // Replacing the section now would pull it away during use. The attempt is put off by 250 ms
    // and repeated as long as this holds; the toolbar above is already up to date.
    if (m_sectionWidget && isUnderTheUsersHands(m_sectionWidget)) {
        QTimer::singleShot(kInUseRetryMs, this, [this]() { m_queue.request(); });
        return;
    }
    rebuildSection();
}

// Discards the old section and builds exactly one new one. The order of the tests is the
// precedence: query, then tag, then map. A tag chosen earlier therefore comes back when the query
// is cleared.
void PortfolioView::rebuildSection()
{
    if (m_sectionWidget) {
        m_sectionWidget->hide();
        // Detaching removes the old section from the layout at once, while deleteLater() keeps the
        // object alive until control is back in the event loop. A button inside it may still be
        // handling its click.
        m_sectionWidget->setParent(nullptr);
        m_sectionWidget->deleteLater();
        m_sectionWidget = nullptr;
    }
    QWidget *holder = m_sectionColumn->parentWidget();
    if (!m_query.isEmpty()) {
        m_section = Section::Results;
        m_sectionWidget = buildResults(holder);
    } else if (m_selectedTag) {
        m_section = Section::TagDetail;
        m_sectionWidget = buildTagDetail(*m_selectedTag, holder);
    } else {
        m_section = Section::TagMap;
        m_sectionWidget = buildTagMap(holder);
    }
    m_sectionColumn->addWidget(m_sectionWidget);
}

QWidget *PortfolioView::buildResults(QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("results"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The search runs anew on each rebuild, so the rows reflect the store's current state.
    const QList<CapabilityHit> hits = m_store.searchPortfolio(m_query, kTop, kMinScore);
    QLabel *line = caption(hits.isEmpty() ? PortfolioTexts::noHits(m_query) : PortfolioTexts::hitCount(int(hits.size())),
                           TextStyle::Caption, Emphasis::Secondary, section);
    line->setObjectName(QStringLiteral("countLine"));
    column->addWidget(line);
    for (const CapabilityHit &hit : hits)
        column->addWidget(new HitRow(m_store, hit.project, hit.path, hit.capability, HitRow::relevanceOf(hit.score),
                                     section));
    return section;
}

QWidget *PortfolioView::buildTagMap(QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("tagMap"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QList<TagStat> stats = m_store.tagHistogram(kMapRows);
    // The totals come from the store's tagUniverse() rather than from the rows, which cover only
    // the tags drawn.
    const TagUniverse universe = m_store.tagUniverse();
    auto *header = new QHBoxLayout;
    QLabel *title = PanelPieces::label(PortfolioTexts::mapTitle(), TextStyle::Headline, section);
    title->setObjectName(QStringLiteral("mapHeader"));
    header->addWidget(title, 0, Qt::AlignBaseline);
    // The callback can outlive neither check nor view unnoticed: the QPointer turns a late tag
    // choice into a no-op.
    header->addStretch(1);
    QLabel *summary = caption(PortfolioTexts::mapSummary(int(stats.size()), universe.tags, universe.capabilities,
                                                         universe.projects),
                              TextStyle::Caption, Emphasis::Secondary, section);
    summary->setObjectName(QStringLiteral("mapSummary"));
    header->addWidget(summary, 0, Qt::AlignBaseline);
    column->addLayout(header);
    QPointer<PortfolioView> self(this);
    auto *map = new CapabilityHeatmap(stats, [self](const QString &tag) {
        if (self)
            self->selectTag(tag);
    }, section);
    map->setFixedHeight(kMapHeight);
    column->addWidget(map);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(8);
    const auto legendText = [section](const QString &text, const char *name) {
        QLabel *label = caption(text, TextStyle::Caption2, Emphasis::Tertiary, section);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    legend->addWidget(legendText(PortfolioTexts::legendSize(), "legendSize"));
    legend->addStretch(1);
    legend->addWidget(legendText(PortfolioTexts::legendRare(), "legendRare"));
    legend->addWidget(new HeatBar(section));
    legend->addWidget(legendText(PortfolioTexts::legendMany(), "legendMany"));
    column->addLayout(legend);
    return section;
}

// The tag may refer to m_selectedTag itself, so it is used only while building; the back button's
// handler must not capture it, as clearTag() resets that value.
QWidget *PortfolioView::buildTagDetail(const QString &tag, QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("tagDetail"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QList<ProjectCapability> items = m_store.capabilitiesWithTag(tag);
    // Projects are counted by distinct path, so two projects of the same name count separately.
    // Three items in paths A, A and B give "3 Fähigkeiten · 2 Projekte".
    QSet<QString> paths;
    for (const ProjectCapability &item : items)
        paths.insert(item.path);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *back = new QPushButton(icon(QStringLiteral("chevron.left"), this), PortfolioTexts::back(), section);
    back->setObjectName(QStringLiteral("back"));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this]() { clearTag(); });
    header->addWidget(back);
    QLabel *title = PanelPieces::label(PortfolioTexts::tagTitle(tag), TextStyle::Headline, section);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("tagTitle"));
    header->addWidget(title);
    QLabel *summary = caption(PortfolioTexts::tagSummary(int(items.size()), int(paths.size())), TextStyle::Caption,
                              Emphasis::Secondary, section);
    summary->setObjectName(QStringLiteral("tagSummary"));
    header->addWidget(summary);
    header->addStretch(1);
    column->addLayout(header);
    // A tag match has no score, so std::nullopt leaves the rows without a percentage.
    for (const ProjectCapability &item : items)
        column->addWidget(new HitRow(m_store, item.project, item.path, item.capability, std::nullopt, section));
    return section;
}

} // namespace tolvar

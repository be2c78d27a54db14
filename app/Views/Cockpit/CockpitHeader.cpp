/*
 * Builds the two-row bar for one project and turns its clicks into store calls, hook calls that
 * open the folder, terminal, editor or an agent, and web pages opened through the URL opener. The
 * constructor creates the widgets and menus once; update() then fills in what depends on the
 * record, and is called again for each fresh one. m_project is the state they share: update()
 * replaces it, and many click handlers read it only when they run. Retiring, archiving and
 * deleting go through a question first, put by ask(), and reach the store only if the first button
 * was chosen. Reactivating a retired project goes straight to the store.
 */
#include "Views/Cockpit/CockpitHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Services/Core/UrlOpener.h"
#include "Services/GitHub/ProjectLifecycle.h"
#include "Services/Store/CockpitHooks.h"
#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/CockpitTexts.h"
#include "Views/Kit/Confirmations.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

namespace {

using Style::TextStyle;

// A missing record and a missing address take the same path: both hand repoSlug() an empty string,
// so the decision whether there is a slug is made in one place. The result stays optional for the
// archive and delete messages that use it.
std::optional<QString> slugOf(const TolvarStore::FolderCache &project)
{
    const QString url = project.data ? project.data->git.githubUrl.value_or(QString()) : QString();
    return ProjectLifecycle::repoSlug(url);
}

// Also called from update() for the retire button, so that icon is drawn anew, in the foreground
// colour of that moment, with each record.
QIcon menuIcon(const QString &symbol)
{
    return PanelPieces::symbolIcon(symbol, 13, Style::foreground(Style::Emphasis::Primary));
}

} // namespace

// Widgets get the header or one of its children as parent and are freed with it. Click handlers
// that capture this and read m_project follow later update() calls without being connected again.
// onBack may be empty.
CockpitHeader::CockpitHeader(TolvarStore &store, const TolvarStore::FolderCache &project,
                             std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), m_store(store), m_project(project), m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("cockpitHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 12, 22, 12);
    column->setSpacing(10);

    // Row 1: back, name and folder, rating, resting days.
    auto *first = new QHBoxLayout;
    m_back = new QPushButton(this);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    // One colour serves both the arrow icon and the style sheet text below, so the two halves of
    // the button match.
    const QColor blue = Style::legibleText(Style::color(Style::SystemColor::Blue, palette()), palette());
    m_back->setIcon(PanelPieces::symbolIcon(QStringLiteral("chevron.left"), 12, blue));
    m_back->setIconSize(QSize(14, 14));
    m_back->setText(CockpitTexts::back());
    m_back->setFont(Style::font(TextStyle::Body));
    m_back->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                              .arg(blue.name()));
    m_back->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_back, &QPushButton::clicked, this, [this]() {
        // Calling an empty std::function throws, so a header built without a back action must skip
        // the call.
        if (m_onBack)
            m_onBack();
    });
    first->addWidget(m_back, 0, Qt::AlignTop);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    // A long name is elided with the whole of it in the tooltip: it never
    // sets the window's width.
    auto *name = new OneLineLabel(this);
    name->setFont(Style::font(TextStyle::Title3, QFont::DemiBold));
    name->setObjectName(QStringLiteral("projectName"));
    name->setText(project.displayName);
    name->setToolTip(project.displayName);
    m_name = name;
    auto *path = new OneLineLabel(this);
    // Without this the label would guess the format, and a folder name with angle brackets in it
    // could be taken for rich text.
    path->setTextFormat(Qt::PlainText);
    path->setFont(Style::font(TextStyle::Caption2));
    Style::setTextColor(path, Style::foreground(Style::Emphasis::Tertiary, palette()));
    path->setObjectName(QStringLiteral("projectPath"));
    m_path = path;
    titles->addWidget(m_name);
    titles->addWidget(m_path);
    // The titles alone have a stretch factor, so they take the spare width and push the rating and
    // the badge to the right edge.
    first->addLayout(titles, 1);

    const QUuid id = project.id;
    // The empty rating here and the zero days below are only starting values; update() sets the
    // real ones at the end of the constructor.
    m_rating = new FavoriteRating(std::nullopt, 16, [this, id](int value) { m_store.setFavorite(id, value); }, this);
    first->addWidget(m_rating, 0, Qt::AlignVCenter);
    m_stale = new StaleBadge(0, this);
    first->addWidget(m_stale, 0, Qt::AlignVCenter);
    // The row layout was created without a parent; adding it to the column hands over its
    // ownership.
    column->addLayout(first);

    // Row 2: the actions.
    auto *second = new QHBoxLayout;
    second->setSpacing(4);
    // The handlers hold their own shared pointer to the hooks, which keeps the object alive as
    // long as the icons are. The path is not captured: it is read from m_project at the click.
    std::shared_ptr<CockpitHooks> hooks = store.environment().cockpit;
    m_folder = new ActionIcon(QStringLiteral("folder"), CockpitTexts::folderTip(), false,
                              [this, hooks]() { hooks->openFolder(m_project.path); }, this);
    m_terminal = new ActionIcon(QStringLiteral("terminal"), CockpitTexts::terminalTip(), false,
                                [this, hooks]() { hooks->openTerminal(m_project.path); }, this);
    m_editor = new ActionIcon(QStringLiteral("chevron.left.forwardslash.chevron.right"), CockpitTexts::editorTip(),
                              false, [this, hooks]() { hooks->openEditor(m_project.path); }, this);
    // The address is turned into a page at the click, from the current record; when that gives no
    // page, nothing is opened.
    m_github = new ActionIcon(QStringLiteral("globe"), CockpitTexts::githubTip(), false, [this]() {
        if (const std::optional<QUrl> page = CockpitModel::githubPage(m_project.data))
            m_store.environment().urlOpener->open(*page);
    }, this);
    m_full = new ActionIcon(QStringLiteral("sparkles"), CockpitTexts::fullAnalysisTip(), false,
                            [this]() { m_store.runFullAnalysis(m_project.id); }, this);
    m_full->setObjectName(QStringLiteral("fullAnalysis"));
    m_fullMenu = new QMenu(m_full);
    m_fullMenu->setObjectName(QStringLiteral("fullMenu"));
    QAction *deep = m_fullMenu->addAction(CockpitTexts::deepOnly(), this, [this]() { startDeep(); });
    deep->setObjectName(QStringLiteral("deepOnly"));
    QAction *potential = m_fullMenu->addAction(CockpitTexts::potentialOnly(), this,
                                               [this]() { m_store.analyzePotential(m_project.id); });
    potential->setObjectName(QStringLiteral("potentialOnly"));
    QAction *audit = m_fullMenu->addAction(CockpitTexts::auditOnly(), this,
                                           [this]() { m_store.analyzeImplementation(m_project.id); });
    audit->setObjectName(QStringLiteral("auditOnly"));
    // The single analyses live in the icon's context menu (a secondary
    // click). The menu hangs on a box around the icon: a disabled icon gets
    // no events, and the single analyses stay open while the full one runs.
    auto *fullBox = new QWidget(this);
    auto *fullLayout = new QHBoxLayout(fullBox);
    fullLayout->setContentsMargins(0, 0, 0, 0);
    fullLayout->addWidget(m_full);
    m_full->setParent(fullBox);
    fullBox->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the box's own coordinates, while popup() wants global ones. popup()
    // returns at once, so the handler does not block while the menu is open.
    connect(fullBox, &QWidget::customContextMenuRequested, this,
            [this, fullBox](const QPoint &at) { m_fullMenu->popup(fullBox->mapToGlobal(at)); });
    // The full analysis icon is left out of this list because it already sits in fullBox, which is
    // added after the others.
    for (ActionIcon *icon : {m_folder, m_terminal, m_editor, m_github})
        second->addWidget(icon);
    second->addWidget(fullBox);
    // Separates the row: the icons stay on the left, the retire button and the menu button go to
    // the right.
    second->addStretch(1);

    m_retire = new QPushButton(this);
    m_retire->setObjectName(QStringLiteral("retire"));
    m_retire->setFont(Style::font(TextStyle::Footnote));
    m_retire->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One button serves both directions, decided at the click by the current record. Both end in
    // toggleRetired(), but only retiring asks first.
    connect(m_retire, &QPushButton::clicked, this, [this]() {
        if (isRetired())
            m_store.toggleRetired(m_project.id);
        else
            confirmRetire();
    });
    second->addWidget(m_retire);

    m_moreMenu = new QMenu(this);
    m_moreMenu->setObjectName(QStringLiteral("moreMenu"));
    m_setupCheck = m_moreMenu->addAction(menuIcon(QStringLiteral("testtube.2")), CockpitTexts::setupCheck(), this,
                                         [this]() { m_store.runSetupCheck(m_project.id); });
    m_setupCheck->setObjectName(QStringLiteral("setupCheck"));
    m_moreMenu->addSeparator();
    QAction *deps = m_moreMenu->addAction(menuIcon(QStringLiteral("arrow.triangle.2.circlepath")),
                                          CockpitTexts::updateDeps(), this,
                                          [this]() { startAgentTask(CockpitTexts::updateDepsTask()); });
    deps->setObjectName(QStringLiteral("updateDeps"));
    QAction *start = m_moreMenu->addAction(menuIcon(QStringLiteral("play.circle")), CockpitTexts::startProject(), this,
                                           [this]() { startAgentTask(CockpitTexts::startProjectTask()); });
    start->setObjectName(QStringLiteral("startProject"));
    m_moreMenu->addSeparator();
    QAction *archive = m_moreMenu->addAction(menuIcon(QStringLiteral("archivebox.fill")), CockpitTexts::archive(),
                                             this, [this]() { confirmArchive(); });
    archive->setObjectName(QStringLiteral("archive"));
    QAction *remove = m_moreMenu->addAction(menuIcon(QStringLiteral("trash")), CockpitTexts::remove(), this,
                                            [this]() { confirmDelete(); });
    remove->setObjectName(QStringLiteral("delete"));
    PanelPieces::markDestructive(m_moreMenu, remove);
    m_more = PanelPieces::actionMenuButton(m_moreMenu, this);
    m_more->setObjectName(QStringLiteral("more"));
    m_more->setToolTip(CockpitTexts::moreTip());
    m_more->setAccessibleName(CockpitTexts::moreName());
    second->addWidget(m_more);
    column->addLayout(second);

    // Must stay last: update() uses the labels, icons, menu entries and the retire button without
    // checking them for null, so they have to exist by now. It is also what first puts the path
    // into its label.
    update(project);
}

// Changes the existing widgets in place and builds none, so it can be called as often as needed.
// Whether an analysis or a setup check is running comes from the store and not from the record, so
// such a change shows here only with the next call, even if the record is the same.
void CockpitHeader::update(const TolvarStore::FolderCache &project)
{
    // Comes first because isRetired() below reads m_project and not the parameter.
    m_project = project;
    m_name->setText(project.displayName);
    m_name->setToolTip(project.displayName);
    m_path->setText(project.path);
    m_path->setToolTip(project.path);
    const std::optional<TolvarData> &data = project.data;
    // No record and a record without a rating both clear the stars; a stored rating of 3 is passed
    // on as 3.
    m_rating->setValue(data && data->favorite ? std::optional<int>(int(*data->favorite)) : std::nullopt);
    // An unknown number of resting days counts as 0, the same value the badge was built with.
    m_stale->setDays(data ? int(data->git.staleDays.value_or(0)) : 0);
    // Shown with any address; opening it checks that it is a web page.
    m_github->setVisible(data && data->git.githubUrl.has_value());

    const bool analyzing = CockpitModel::isAnalyzing(m_store, project.id);
    m_full->setEnabled(!analyzing);
    // The same text is used as tooltip and accessible name, so a screen reader also learns why the
    // icon is disabled.
    const QString tip = analyzing ? CockpitTexts::analyzingTip() : CockpitTexts::fullAnalysisTip();
    m_full->setToolTip(tip);
    m_full->setAccessibleName(tip);

    const bool setupRunning = m_store.setupCheckIds().contains(project.id);
    m_setupCheck->setText(setupRunning ? CockpitTexts::setupCheckRunning() : CockpitTexts::setupCheck());
    // The entry is disabled for as long as the store lists this project, so a second check cannot
    // be started from this menu meanwhile.
    m_setupCheck->setEnabled(!setupRunning);

    const bool retired = isRetired();
    m_retire->setText(retired ? CockpitTexts::reactivate() : CockpitTexts::retire());
    const QString symbol = retired ? QStringLiteral("arrow.uturn.backward") : QStringLiteral("archivebox");
    m_retire->setIcon(menuIcon(symbol));
    // Keeps the symbol's name readable on the button, next to the icon drawn from it.
    m_retire->setProperty("symbol", symbol);
}

// A missing record and a missing flag both count as not retired, so the button then offers to
// retire.
bool CockpitHeader::isRetired() const
{
    return m_project.data && m_project.data->retired.value_or(false);
}

QString CockpitHeader::name() const
{
    return m_name->text();
}

QString CockpitHeader::path() const
{
    return m_path->text();
}

QList<ActionIcon *> CockpitHeader::icons() const
{
    QList<ActionIcon *> shown;
    for (ActionIcon *icon : {m_folder, m_terminal, m_editor, m_github, m_full}) {
        // isHidden() is true only for an icon hidden itself, whereas isVisible() would be false
        // for all of them until the window is on screen. The list is therefore right even before
        // the header is shown.
        if (!icon->isHidden())
            shown.append(icon);
    }
    return shown;
}

// Searches the shown icons only: with no address in the record, asking for the globe gives null
// although the icon exists. Callers have to check for null.
ActionIcon *CockpitHeader::icon(const QString &symbol) const
{
    for (ActionIcon *icon : icons()) {
        if (icon->icon() == symbol)
            return icon;
    }
    return nullptr;
}

QAction *CockpitHeader::action(const QString &name) const
{
    for (QMenu *menu : {m_fullMenu, m_moreMenu}) {
        for (QAction *action : menu->actions()) {
            // Compares object names and not texts, since the setup check's text changes while it
            // runs. The names set in the constructor must therefore stay unique across both menus.
            if (action->objectName() == name)
                return action;
        }
    }
    return nullptr;
}

QString CockpitHeader::archiveMessage(const TolvarStore::FolderCache &project)
{
    return CockpitTexts::archiveMessage(slugOf(project));
}

QString CockpitHeader::deleteMessage(const TolvarStore::FolderCache &project)
{
    return CockpitTexts::deleteMessage(slugOf(project), project.displayName);
}

void CockpitHeader::startDeep()
{
    // The menu entry stays enabled during a deep analysis, so a click on it while this project is
    // already listed ends here without effect.
    if (m_store.deepAnalyzingIds().contains(m_project.id))
        return;
    m_store.deepAnalyze(m_project.id, true);
}

void CockpitHeader::startAgentTask(const QString &task)
{
    // Path and agent tool are read at the click, so a changed tool setting applies to the next
    // task started.
    m_store.environment().cockpit->startAgent(m_project.path, task, m_store.agentTool());
}

// Each question holds the project id by value: the header may have been
// rebuilt for a fresh record by the time the answer comes. An answer for a
// header no longer on screen (its content replaced, its window closed) is
// dropped.
Confirmations::Question CockpitHeader::retireQuestion(const QString &displayName)
{
    Confirmations::Question question;
    question.title = CockpitTexts::quotedTitle(displayName, CockpitTexts::retireTitleRest());
    question.message = CockpitTexts::retireMessage();
    // The order carries meaning: the handlers treat button 0 as consent, so the confirming text
    // has to stay first. The archive and delete questions follow the same rule.
    question.buttons = {CockpitTexts::retireConfirm(), CockpitTexts::cancel()};
    question.severity = Confirmations::Severity::Critical;
    return question;
}

void CockpitHeader::confirmRetire()
{
    // The action captures the store's address and the id but not the header; ask() is what ties it
    // to the header's lifetime.
    ask(retireQuestion(m_project.displayName), [store = &m_store, id = m_project.id](const Confirmations::Answer &answer) {
        if (answer.button == 0)
            store->toggleRetired(id);
    });
}

void CockpitHeader::confirmArchive()
{
    // Sets no severity, unlike the retire and delete questions, so this one keeps the default of
    // Question.
    Confirmations::Question question;
    question.title = CockpitTexts::quotedTitle(m_project.displayName, CockpitTexts::archiveTitleRest());
    question.message = archiveMessage(m_project);
    question.buttons = {CockpitTexts::archiveConfirm(), CockpitTexts::cancel()};
    ask(question, [store = &m_store, id = m_project.id](const Confirmations::Answer &answer) {
        if (answer.button == 0)
            store->archiveProject(id);
    });
}

void CockpitHeader::confirmDelete()
{
    Confirmations::Question question;
    question.title = CockpitTexts::quotedTitle(m_project.displayName, CockpitTexts::deleteTitleRest());
    question.message = deleteMessage(m_project);
    question.buttons = {CockpitTexts::deleteConfirm(), CockpitTexts::cancel()};
    question.severity = Confirmations::Severity::Critical;
    question.placeholder = CockpitTexts::deletePlaceholder();
    question.requiredText = m_project.displayName;
    // The name is copied when the question is put, so the answer is compared with the name the
    // user was shown, even if update() brings another one meanwhile. For a project called "demo",
    // the first button with "demo" deletes it; with "Demo" nothing happens.
    const QString name = m_project.displayName;
    ask(question, [store = &m_store, id = m_project.id, name](const Confirmations::Answer &answer) {
        // The seam enables the button only on an exact match; checked
        // again here, as deleting cannot be undone.
        if (answer.button == 0 && answer.text == name)
            store->deleteProject(id);
    });
}

// The answer comes through a callback, possibly after this header is destroyed, so act must not
// rely on the header itself and should hold by value what it needs.
void CockpitHeader::ask(const Confirmations::Question &question, std::function<void(const Confirmations::Answer &)> act)
{
    QPointer<CockpitHeader> self(this);
    Confirmations::ask(this, question, [self, act](Confirmations::Answer answer) {
        // The QPointer turns null when the header is destroyed, so it has to be tested before
        // window() is called on it. A minimised window still counts as visible to Qt, and its
        // answer is carried out.
        if (!self || !self->window()->isVisible())
            return;
        act(answer);
    });
}

void CockpitHeader::paintEvent(QPaintEvent *)
{
    // The regular material: the window colour, slightly translucent over
    // the page tint.
    QPainter painter(this);
    // At 0.85 opacity, 15 percent of what lies beneath shows through: a channel of 240 over one of
    // 100 gives 0.85 * 240 + 0.15 * 100 = 219. The colour is read from the palette at each paint,
    // so a palette change shows with the next one.
    painter.fillRect(rect(), Style::withOpacity(palette().color(QPalette::Window), 0.85));
}

} // namespace tolvar

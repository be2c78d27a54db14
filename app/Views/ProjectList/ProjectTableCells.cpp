/*
 * Turns one row and one column into a Cell of plain values. cell() sends a row with a project to
 * localCell() and the others to remoteCell(); both fill just the fields their column needs and
 * leave the rest at Cell's defaults. Selection, running analyses, the repository match and the
 * clock come in through Context. Colours stay Tint roles until color() resolves them against a
 * palette.
 */
#include "Views/ProjectList/ProjectTableCells.h"

#include <QPalette>
#include <QRegularExpression>
#include <QUrl>

#include "Models/Text.h"
#include "Services/GitHub/ProjectLifecycle.h"
#include "Views/Kit/Style.h"
#include "Views/ProjectList/ProjectListTexts.h"

namespace tolvar::ProjectTableCells {

namespace {

using Column = ProjectTableColumns::Column;
namespace T = ProjectListTexts;

// The web page of a commit is this, the slug, "/commit/" and the hash.
const QString kCommitBase = QStringLiteral("https://github.com/");
// The message gets less room where a separator and the hash follow it than where it stands alone.
constexpr qsizetype kCommitLinkChars = 42;
constexpr qsizetype kCommitPlainChars = 50;
constexpr qreal kSmallPoints = 10;
constexpr qreal kNamePoints = 12;

// The limits are inclusive: 80 is orange, 79 and 60 are blue, 59 keeps the default.
Tint scoreTint(qint64 score)
{
    if (score >= 80)
        return Tint::Orange;
    if (score >= 60)
        return Tint::Blue;
    return Tint::Default;
}

// Zero and negative days show the placeholder text in the default tint.
Cell staleCell(qint64 days)
{
    Cell out;
    out.alignment = Qt::AlignRight | Qt::AlignVCenter;
    if (days < 1) {
        out.text = T::none();
        return out;
    }
    out.text = T::staleText(days);
    // The red test comes first, since 91 days also pass the orange one: 30 is default, 31 and 90
    // are orange, 91 is red.
    out.tint = days >= 91 ? Tint::Red : (days >= 31 ? Tint::Orange : Tint::Default);
    return out;
}

// Callers pass the horizontal alignment only; the vertical centring is added here. Assigning the
// result replaces the whole cell, so weight, tip and control have to be set afterwards.
Cell small(const QString &text, Tint tint, Qt::Alignment alignment)
{
    Cell out;
    out.text = text;
    out.tint = tint;
    out.points = kSmallPoints;
    out.alignment = alignment | Qt::AlignVCenter;
    return out;
}

} // namespace

// The switch has no default label, so a compiler can warn when a new Tint has no name here. The
// empty string is left for a value outside the enum.
QString tintName(Tint tint)
{
    switch (tint) {
    case Tint::Default:
        return QStringLiteral("default");
    case Tint::Secondary:
        return QStringLiteral("secondary");
    case Tint::Tertiary:
        return QStringLiteral("tertiary");
    case Tint::Quaternary:
        return QStringLiteral("quaternary");
    case Tint::Orange:
        return QStringLiteral("orange");
    case Tint::Blue:
        return QStringLiteral("blue");
    case Tint::Purple:
        return QStringLiteral("purple");
    case Tint::Red:
        return QStringLiteral("red");
    case Tint::Accent:
        return QStringLiteral("accent");
    }
    return QString();
}

// Default and Accent come straight from the palette, the others through Style. A new Tint needs an
// entry here as well as in tintName().
QColor color(Tint tint, const QPalette &palette)
{
    using Style::Emphasis;
    using Style::SystemColor;
    switch (tint) {
    case Tint::Default:
        return palette.color(QPalette::Text);
    case Tint::Secondary:
        return Style::foreground(Emphasis::Secondary, palette);
    case Tint::Tertiary:
        return Style::foreground(Emphasis::Tertiary, palette);
    case Tint::Quaternary:
        return Style::foreground(Emphasis::Quaternary, palette);
    case Tint::Orange:
        return Style::color(SystemColor::Orange, palette);
    case Tint::Blue:
        return Style::color(SystemColor::Blue, palette);
    case Tint::Purple:
        return Style::color(SystemColor::Purple, palette);
    case Tint::Red:
        return Style::color(SystemColor::Red, palette);
    case Tint::Accent:
        return palette.color(QPalette::Highlight);
    }
    return palette.color(QPalette::Text);
}

std::optional<QUrl> webUrl(const QString &text)
{
    // Strict mode rejects malformed text instead of repairing it. Text such as "example/repo"
    // parses as a relative address, has no host and gives nothing.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

std::optional<QUrl> commitUrl(const PriorityProject &project)
{
    // \A and \z tie the pattern to the whole text; unlike $, \z does not let a trailing line break
    // through. Being static, the pattern is set up once.
    static const QRegularExpression hexHash(QStringLiteral("\\A[0-9A-Fa-f]{4,64}\\z"));
    if (!project.githubUrl || !project.headSha)
        return std::nullopt;
    // Slug and hash are joined into the address unescaped, so both are checked before that.
    const std::optional<QString> slug = ProjectLifecycle::repoSlug(*project.githubUrl);
    if (!slug || !ProjectLifecycle::isValidSlug(*slug) || !hexHash.match(*project.headSha).hasMatch())
        return std::nullopt;
    // For slug a/b and head 1a2b the path becomes a/b/commit/1a2b.
    return webUrl(kCommitBase + *slug + QStringLiteral("/commit/") + *project.headSha);
}

Cell localCell(const PriorityProject &project, Column column, const Context &context)
{
    Cell out;
    switch (column) {
    case Column::Select:
        out.checkbox = context.selected.contains(project.id);
        out.control = QStringLiteral("check");
        return out;
    case Column::Name: {
        // Calling an empty std::function throws, so a Context without `match` counts as no match;
        // the origin alone then chooses the symbol.
        const std::optional<GitHubRepo> match = context.match ? context.match(project) : std::nullopt;
        if (match && match->isFork) {
            out.icons.append({QStringLiteral("arrow.triangle.branch"), T::forkByMatch(), Tint::Orange, {}});
        } else {
            // Reached when there is no match or the match is no fork, so a row gets at most one
            // origin symbol; a purely local project gets none.
            switch (project.origin) {
            case ProjectLifecycle::RepoOrigin::ownPersonal:
                out.icons.append({QStringLiteral("person.fill"), T::ownPersonal(), Tint::Orange, {}});
                break;
            case ProjectLifecycle::RepoOrigin::ownOrg:
                out.icons.append({QStringLiteral("building.2.fill"), T::ownOrg(), Tint::Orange, {}});
                break;
            case ProjectLifecycle::RepoOrigin::foreign:
                out.icons.append({QStringLiteral("arrow.triangle.branch"), T::foreign(), Tint::Orange, {}});
                break;
            case ProjectLifecycle::RepoOrigin::local:
                break;
            }
        }
        // Visibility is known only from the matched repository; without one there is neither lock
        // nor globe.
        if (match) {
            if (match->isPrivate)
                out.icons.append({QStringLiteral("lock.fill"), T::privateRepo(), Tint::Tertiary, T::privateShort()});
            else
                out.icons.append({QStringLiteral("globe"), T::publicRepo(), Tint::Tertiary, T::publicShort()});
        }
        // The prefix goes into the visible text alone; the accessible text below uses the bare
        // name.
        out.text = project.retired ? T::retiredPrefix() + project.name : project.name;
        out.points = kNamePoints;
        out.weight = QFont::Medium;
        out.tint = project.retired ? Tint::Tertiary : Tint::Blue;
        out.accessible = T::openDetails(project.name);
        out.control = QStringLiteral("name");
        return out;
    }
    case Column::Fav: {
        const qint64 value = project.favorite.value_or(0);
        // `dots` is set even to 0, which sets this cell apart from one without dots. A favourite
        // of 3 gives 3 dots and its tip; a missing one or a 0 gives 0 dots and the other tip.
        out.dots = project.favorite ? value : 0;
        out.tip = project.favorite && value >= 1 ? T::favoriteTip(value) : T::noFavoriteTip();
        out.accessible = out.tip;
        return out;
    }
    case Column::Score:
        out.text = QString::number(project.gemScore);
        out.alignment = Qt::AlignRight | Qt::AlignVCenter;
        out.tint = scoreTint(project.gemScore);
        return out;
    case Column::Tier: {
        const bool running = context.deepRunning.contains(project.id);
        // The order decides which state wins: retired over running, running over a suggested
        // retirement, and that over the plain tier. A retired project still under analysis reads
        // as retired.
        if (project.retired)
            out = small(T::tierRetired(), Tint::Tertiary, Qt::AlignHCenter);
        else if (running)
            out = small(T::tierRunning(), Tint::Orange, Qt::AlignHCenter);
        else if (project.retireSuggested)
            out = small(T::tierSuggested(), Tint::Orange, Qt::AlignHCenter);
        else {
            const Tint tint = project.tier == TolvarStore::Tier::Deep
                ? Tint::Purple
                : (project.tier == TolvarStore::Tier::Triaged ? Tint::Blue : Tint::Tertiary);
            out = small(TolvarStore::tierText(project.tier), tint, Qt::AlignHCenter);
        }
        // Set after the branches, because each of them replaces `out` as a whole.
        out.weight = QFont::Medium;
        return out;
    }
    case Column::Stale:
        return staleCell(project.staleDays);
    case Column::Commit: {
        const std::optional<QString> slug =
            project.githubUrl ? ProjectLifecycle::repoSlug(*project.githubUrl) : std::nullopt;
        // A slug and a head are enough for the linked form. commitUrl() also checks their format,
        // so it may still return nothing for such a cell.
        if (slug && project.headSha) {
            out = small(Text::graphemePrefix(project.lastCommitMessage, kCommitLinkChars) + T::commitSeparator()
                            + *project.headSha,
                        Tint::Secondary, Qt::AlignLeft);
            out.tip = T::commitTip(*slug, *project.headSha);
            out.accessible = T::commitLabel();
            out.control = QStringLiteral("commit");
        } else {
            out = small(Text::graphemePrefix(project.lastCommitMessage, kCommitPlainChars), Tint::Secondary,
                        Qt::AlignLeft);
        }
        return out;
    }
    case Column::AiNote:
        // Only a missing note gets the placeholder; a note that is present but empty stays empty.
        return small(project.aiNote.value_or(T::none()), Tint::Secondary, Qt::AlignLeft);
    case Column::Actions:
        out.actions.append(Action{QStringLiteral("folder"), QStringLiteral("folder"), T::openFolder(), Tint::Default});
        out.actions.append(
            Action{QStringLiteral("terminal"), QStringLiteral("terminal"), T::openTerminal(), Tint::Default});
        out.actions.append(
            Action{QStringLiteral("editor"), QStringLiteral("pencil.and.scribble"), T::openEditor(), Tint::Default});
        // Without an address an empty entry keeps the place, so the retire button remains the
        // fifth of five.
        if (project.githubUrl)
            out.actions.append(Action{QStringLiteral("github"), QStringLiteral("globe"), T::openGitHub(), Tint::Default});
        else
            out.actions.append(std::nullopt);
        // One control serves both directions: the symbol and the tip follow `retired`, while the
        // tint follows `retireSuggested`.
        out.actions.append(Action{QStringLiteral("retire"),
                                  project.retired ? QStringLiteral("arrow.uturn.backward") : QStringLiteral("archivebox"),
                                  project.retired ? T::reactivate() : T::retire(),
                                  project.retireSuggested ? Tint::Orange : Tint::Default});
        return out;
    }
    // Each column above returns by itself; this is for a value outside the enum.
    return out;
}

Cell remoteCell(const GitHubRepo &repo, Column column, const Context &context)
{
    Cell out;
    switch (column) {
    // `checkbox` and `dots` stay unset, which means no control at all rather than an unticked box
    // or zero dots.
    case Column::Select:
    case Column::Fav:
        return out;
    case Column::Name:
        out.icons.append({QStringLiteral("icloud"), T::onlyOnGitHub(), Tint::Tertiary, {}});
        if (repo.isPrivate)
            out.icons.append({QStringLiteral("lock.fill"), T::privateRepo(), Tint::Tertiary, {}});
        else
            out.icons.append({QStringLiteral("globe"), T::publicRepo(), Tint::Tertiary, {}});
        // The fork symbol is added after the visibility here, whereas a local row has it first.
        if (repo.isFork)
            out.icons.append({QStringLiteral("arrow.triangle.branch"), T::fork(), Tint::Orange, {}});
        out.text = repo.isArchived ? repo.name + T::archivedSuffix() : repo.name;
        out.points = kNamePoints;
        out.weight = QFont::Medium;
        out.tint = repo.isArchived ? Tint::Tertiary : Tint::Secondary;
        out.tip = repo.url;
        out.accessible = T::openRepo(repo.slug);
        out.control = QStringLiteral("remoteName");
        return out;
    case Column::Score:
        return small(T::none(), Tint::Tertiary, Qt::AlignRight);
    case Column::Tier:
        return small(repo.isArchived ? T::tierArchived() : T::tierGitHub(), Tint::Tertiary, Qt::AlignHCenter);
    case Column::Stale:
        // Age is counted up to context.now, not to a clock read per cell. staleCell() leaves the
        // font size at 0, so the small size is set afterwards.
        out = staleCell(repo.staleDays(context.now));
        out.points = kSmallPoints;
        return out;
    case Column::Commit:
        return small(T::none(), Tint::Tertiary, Qt::AlignLeft);
    case Column::AiNote:
        // A repository has no note of its own in this column; the slug takes the place.
        return small(repo.slug, Tint::Tertiary, Qt::AlignLeft);
    case Column::Actions:
        // These control names differ from those of local rows, so a click handler can tell the two
        // kinds apart.
        out.actions = {Action{QStringLiteral("remoteOpen"), QStringLiteral("globe"), T::remoteOpen(), Tint::Default},
                       Action{QStringLiteral("clone"), QStringLiteral("arrow.down.circle"), T::remoteClone(), Tint::Default},
                       Action{QStringLiteral("archive"), QStringLiteral("archivebox"), T::remoteArchive(), Tint::Default},
                       Action{QStringLiteral("delete"), QStringLiteral("trash"), T::remoteDelete(), Tint::Red}};
        return out;
    }
    return out;
}

Cell cell(const TableRow &row, Column column, const Context &context)
{
    if (const PriorityProject *project = row.project())
        return localCell(*project, column, context);
    // A row without a project is taken to hold a repository, and repo() is dereferenced on that
    // ground.
    return remoteCell(*row.repo(), column, context);
}

} // namespace tolvar::ProjectTableCells

#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "Views/ProjectList/ProjectTableColumns.h"
#include "Views/ProjectList/TableRow.h"

class QPalette;

namespace tolvar {

// What one cell of the project table shows, as plain values: the texts,
// colours by role, symbols with their tooltips, and the controls a click
// can hit. The delegate paints it, the model's roles and the probe read it;
// nothing here draws or acts.
namespace ProjectTableCells {

// Colours by role; each is resolved against the palette when painted.
enum class Tint { Default, Secondary, Tertiary, Quaternary, Orange, Blue, Purple, Red, Accent };
QString tintName(Tint tint); // "default", "secondary", …, "accent"
QColor color(Tint tint, const QPalette &palette);

// A symbol before the name, with its tooltip.
struct Icon {
    QString symbol;
    QString tip;
    Tint tint;
    QString description; // the accessible description, where it differs from the tip
    bool operator==(const Icon &) const = default;
};

// An icon button of the action row; `control` names what a click does.
struct Action {
    QString control; // "folder", "terminal", "editor", "github", "retire", "remoteOpen", "clone", "archive", "delete"
    QString symbol;
    QString tip;
    Tint tint;
    bool operator==(const Action &) const = default;
};

struct Cell {
    // The main text; empty for a cell without one.
    QString text;
    Tint tint = Tint::Default;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // 0: the platform's default label font.
    qreal points = 0;
    QFont::Weight weight = QFont::Normal;
    QString accessible;
    QString tip;
    // The control the text is ("name", "commit", "remoteName"), or empty for
    // a plain label.
    QString control;

    QList<Icon> icons;                  // before the text
    std::optional<bool> checkbox;       // the selection box
    std::optional<qint64> dots;         // the favourite dots: how many are filled
    QList<std::optional<Action>> actions; // none: a 16-point gap
};

// What the cells read of the store.
struct Context {
    QSet<QUuid> selected;
    QSet<QUuid> deepRunning;
    std::function<std::optional<GitHubRepo>(const PriorityProject &)> match;
    QDateTime now;
};

Cell localCell(const PriorityProject &project, ProjectTableColumns::Column column, const Context &context);
Cell remoteCell(const GitHubRepo &repo, ProjectTableColumns::Column column, const Context &context);
Cell cell(const TableRow &row, ProjectTableColumns::Column column, const Context &context);

// The commit's page, when the project has a GitHub address with a slug
// that passes GitHub's naming rules and a head of 4 to 64 hex digits.
std::optional<QUrl> commitUrl(const PriorityProject &project);
// An address that opens: http or https with a host.
std::optional<QUrl> webUrl(const QString &text);

// The gap that stands in for a missing GitHub button.
constexpr int kGapWidth = 16;

} // namespace ProjectTableCells

} // namespace tolvar

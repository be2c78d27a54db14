/*
 * Turns the table's rows into cells on demand, from the row itself and a snapshot of the store's
 * state. A role request makes a cell and picks one value out of it; while a hold is alive, the
 * snapshot and the finished cells are shared between requests, and the end of the outermost hold
 * drops both. The rows change only through a reset, which also drops the held cells.
 */
#include "Views/ProjectList/ProjectTableModel.h"

#include <QApplication>
#include <QPalette>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/Style.h"

namespace tolvar {

using namespace ProjectTableCells;
using ProjectTableColumns::Column;

ProjectTableModel::ProjectTableModel(TolvarStore &store, QObject *parent)
    : QAbstractTableModel(parent), m_store(store)
{
}

int ProjectTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table, so the count is 0
    // there.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ProjectTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ProjectTableColumns::all().size());
}

Context ProjectTableModel::context() const
{
    Context context;
    context.selected = m_store.selectedProjectIds();
    context.deepRunning = m_store.deepAnalyzingIds();
    TolvarStore *store = &m_store;
    // The function keeps a pointer to the store, so a context must not outlive it.
    context.match = [store](const PriorityProject &project) { return store->inventoryMatch(project); };
    context.now = m_store.environment().clock->now();
    return context;
}

ProjectTableModel::ContextHold::ContextHold(const ProjectTableModel &model) : m_model(model), m_outer(!model.m_held)
{
    // Only the outermost hold takes the context. A nested one finds m_held set, leaves it alone
    // and also leaves the clearing to the outer one, which must therefore live longer.
    if (m_outer)
        m_model.m_held = m_model.context();
}

ProjectTableModel::ContextHold::~ContextHold()
{
    if (m_outer) {
        m_model.m_held.reset();
        m_model.m_heldCells.clear();
    }
}

Cell ProjectTableModel::cellAt(const QModelIndex &index) const
{
    if (!m_held)
        return cellAt(index, context());
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // Row in the upper 32 bits, column in the lower: row 2, column 3 gives 2 * 2^32 + 3 =
    // 8589934595, so no two cells share a key.
    const quint64 key = (quint64(quint32(index.row())) << 32) | quint32(index.column());
    auto found = m_heldCells.constFind(key);
    if (found == m_heldCells.constEnd())
        found = m_heldCells.insert(key, cellAt(index, *m_held));
    return *found;
}

Cell ProjectTableModel::cellAt(const QModelIndex &index, const Context &context) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    return cell(m_rows.at(index.row()), ProjectTableColumns::columnAt(index.column()), context);
}

QFont ProjectTableModel::fontOf(const Cell &cell, const QFont &base)
{
    QFont font = base;
    // Zero points means the cell names no size of its own and keeps the base font's; the weight is
    // set either way.
    if (cell.points > 0)
        Style::setDesignSize(font, cell.points);
    font.setWeight(cell.weight);
    return font;
}

QVariant ProjectTableModel::roleValue(const Cell &cell, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return cell.text;
    case Qt::ForegroundRole:
        return color(cell.tint, QApplication::palette());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(cell.alignment);
    case Qt::FontRole:
        return fontOf(cell, QApplication::font());
    case Qt::ToolTipRole:
        return cell.tip.isEmpty() ? QVariant() : QVariant(cell.tip);
    case Qt::AccessibleTextRole:
        return cell.accessible.isEmpty() ? cell.text : cell.accessible;
    default:
        return {};
    }
}

QVariant ProjectTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ForegroundRole:
    case Qt::TextAlignmentRole:
    case Qt::FontRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return roleValue(cellAt(index), role);
    default:
        return {};
    }
}

void ProjectTableModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        for (QModelRoleData &roleData : roleDataSpan)
            roleData.clearData();
        return;
    }
    const Cell cell = cellAt(index);
    for (QModelRoleData &roleData : roleDataSpan)
        roleData.setData(roleValue(cell, roleData.role()));
}

QVariant ProjectTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ProjectTableColumns::all().size())
        return {};
    if (role == Qt::DisplayRole)
        return ProjectTableColumns::all().at(section).title;
    return {};
}

void ProjectTableModel::reset(QList<TableRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // The held cells are keyed by position, not by row id: kept across a reset, they would show
    // the old rows' contents at the same places.
    m_heldCells.clear();
    endResetModel();
}

const TableRow *ProjectTableModel::find(const QString &id) const
{
    // A search from the top, so the first match wins. The pointer leads into m_rows and is good
    // only until the next reset; copy what is needed before calling anything that may replace the
    // rows.
    for (const TableRow &row : m_rows) {
        if (row.id() == id)
            return &row;
    }
    return nullptr;
}

} // namespace tolvar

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
    context.match = [store](const PriorityProject &project) { return store->inventoryMatch(project); };
    context.now = m_store.environment().clock->now();
    return context;
}

Cell ProjectTableModel::cellAt(const QModelIndex &index) const
{
    return cellAt(index, context());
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
    if (cell.points > 0)
        Style::setDesignSize(font, cell.points);
    font.setWeight(cell.weight);
    return font;
}

QVariant ProjectTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellAt(index).text;
    case Qt::ForegroundRole:
        return color(cellAt(index).tint, QApplication::palette());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(cellAt(index).alignment);
    case Qt::FontRole:
        return fontOf(cellAt(index), QApplication::font());
    case Qt::ToolTipRole: {
        const QString tip = cellAt(index).tip;
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::AccessibleTextRole: {
        const Cell cell = cellAt(index);
        return cell.accessible.isEmpty() ? cell.text : cell.accessible;
    }
    default:
        return {};
    }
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
    endResetModel();
}

const TableRow *ProjectTableModel::find(const QString &id) const
{
    for (const TableRow &row : m_rows) {
        if (row.id() == id)
            return &row;
    }
    return nullptr;
}

} // namespace tolvar

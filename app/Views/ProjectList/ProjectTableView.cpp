#include "Views/ProjectList/ProjectTableView.h"

#include <QAbstractTableModel>
#include <QHeaderView>

namespace tolvar {

class ProjectTableView::Model : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || index.row() >= rows.size())
            return {};
        return rows.at(index.row()).name();
    }
    QVariant headerData(int, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QStringLiteral("Projekt");
        return {};
    }
    void reset(QList<TableRow> next)
    {
        if (next == rows)
            return;
        beginResetModel();
        rows = std::move(next);
        endResetModel();
    }

    QList<TableRow> rows;
};

ProjectTableView::ProjectTableView(TolvarStore &store, QWidget *parent)
    : QTableView(parent), m_store(store), m_model(new Model(this))
{
    setObjectName(QStringLiteral("projectTable"));
    setModel(m_model);
    setAlternatingRowColors(true);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
}

void ProjectTableView::setRows(QList<TableRow> rows)
{
    m_model->reset(std::move(rows));
}

const QList<TableRow> &ProjectTableView::rows() const
{
    return m_model->rows;
}

} // namespace tolvar

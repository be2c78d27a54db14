#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include "Views/ProjectList/ProjectTableCells.h"
#include "Views/ProjectList/TableRow.h"

namespace tolvar {

class TolvarStore;

// The project table's rows in display order, nine columns. Plain texts,
// colours, alignment, fonts, tooltips and accessible texts are its roles;
// what they show is read from the row and the store when asked, so a
// change of the selection or of the running analyses needs a repaint only.
class ProjectTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ProjectTableModel(TolvarStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The roles a delegate asks for together come from one cell.
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const QList<TableRow> &rows() const { return m_rows; }
    // Replaces the rows, always with a reset.
    void reset(QList<TableRow> rows);
    // The row with this id among the current rows, or none.
    const TableRow *find(const QString &id) const;

    // What the cells read of the store now.
    ProjectTableCells::Context context() const;
    // While the returned hold lives, the cells read the context taken when
    // it began instead of taking their own, and each cell is made once: a
    // paint asks for every visible cell several times (its style option,
    // then its parts), and nothing in the store changes within one.
    class ContextHold
    {
    public:
        explicit ContextHold(const ProjectTableModel &model);
        ~ContextHold();
        ContextHold(const ContextHold &) = delete;
        ContextHold &operator=(const ContextHold &) = delete;

    private:
        const ProjectTableModel &m_model;
        bool m_outer;
    };
    ProjectTableCells::Cell cellAt(const QModelIndex &index) const;
    ProjectTableCells::Cell cellAt(const QModelIndex &index, const ProjectTableCells::Context &context) const;

    // The font of a cell's text over `base` (the table's).
    static QFont fontOf(const ProjectTableCells::Cell &cell, const QFont &base);

private:
    QVariant roleValue(const ProjectTableCells::Cell &cell, int role) const;

    TolvarStore &m_store;
    QList<TableRow> m_rows;
    mutable std::optional<ProjectTableCells::Context> m_held;
    // The cells made during the hold, by row and column.
    mutable QHash<quint64, ProjectTableCells::Cell> m_heldCells;
};

} // namespace tolvar

#pragma once

#include <QList>
#include <QTableView>

#include "Views/ProjectList/TableRow.h"

namespace tolvar {

class TolvarStore;

// The project list's table. For now one column, each row's name, in the
// order the list delivers.
class ProjectTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ProjectTableView(TolvarStore &store, QWidget *parent = nullptr);

    void setRows(QList<TableRow> rows);
    // The rows in display order.
    const QList<TableRow> &rows() const;

private:
    class Model;
    TolvarStore &m_store;
    Model *m_model;
};

} // namespace tolvar

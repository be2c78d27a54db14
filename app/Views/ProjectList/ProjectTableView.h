#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTableView>
#include <optional>

#include "Views/ProjectList/ProjectTableColumns.h"
#include "Views/ProjectList/TableRow.h"

class QMenu;

namespace tolvar {

class ProjectTableDelegate;
class ProjectTableModel;
class TolvarStore;

// The project list's table: nine columns over the list's rows, sorted by a
// header click with local projects always first, each cell painted with its
// colours, badges and controls. Rows reset the model only when they differ
// from the last delivery; an equal delivery (the selection or the running
// analyses changed) repaints. Sort, column order and widths live as long as
// the table and are never saved.
class ProjectTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ProjectTableView(TolvarStore &store, QWidget *parent = nullptr);

    void setRows(QList<TableRow> rows);
    // The rows in display order.
    const QList<TableRow> &rows() const;
    const std::optional<ProjectTableColumns::Sort> &currentSort() const { return m_sort; }
    ProjectTableModel &tableModel() const { return *m_model; }

    // A click on a column's header: its first direction, then the reverse.
    void headerClicked(int logical);

    // The control named `control` in row `row` (display order), in the
    // viewport's coordinates; none when that row has no such control.
    std::optional<QRect> controlRect(int row, const QString &control) const;
    // The row of the `nth` (1-based) control of that name, top to bottom.
    std::optional<int> rowOfControl(const QString &control, int nth) const;
    // Presses the control like the mouse does (scrolled into view first).
    bool clickControl(const QString &control, int nth);
    // Double-clicks row `row` on its score cell, which has no control.
    bool doubleClickRow(int row);

    // What a control does, for the row with this id among the current rows;
    // nothing when the row is gone.
    void activate(const QString &rowId, const QString &control);

    // The row's actions as a menu, the same entries as its action icons
    // (the menu key, Shift+F10, a right click); none for a row outside.
    QMenu *showRowMenu(int row, const QPoint &at);

protected:
    // One Tab stop: arrows move the current row, Space ticks its box,
    // Enter opens it as a double click does.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // A pointing hand over controls, so the user sees what can be pressed.
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The control under a point of the viewport, or empty.
    QString controlAt(const QPoint &pos) const;
    // The model's rows replaced, laid out and marked with the sort.
    void replaceRows(QList<TableRow> rows);
    void applyIndicator();
    void clampSection(int logical, int width);
    // Widens the columns of short values to their header and their texts
    // at the current font, then gives the spare width to the AI note.
    void fitColumns();
    void fillWidth();
    // The columns' widths, by logical index.
    QList<int> sectionSizes() const;
    void openRow(int row);
    void confirmArchive(const GitHubRepo &repo);
    void confirmDelete(const GitHubRepo &repo);

    TolvarStore &m_store;
    ProjectTableModel *m_model;
    ProjectTableDelegate *m_delegate;
    QList<TableRow> m_delivered;
    std::optional<ProjectTableColumns::Sort> m_sort;
    bool m_clamping = false;
    bool m_filling = false;
    // The AI note column's own width, before the spare width is added.
    int m_aiNoteWidth = 0;
    // What fitColumns() measured, kept while the fonts, the style and the
    // header's indicator stay as they were (m_measuredWith).
    struct MeasuredText {
        qreal points;
        int weight;
        QString text;
        bool operator==(const MeasuredText &) const = default;
        friend size_t qHash(const MeasuredText &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.points, key.weight, key.text);
        }
    };
    static constexpr qsizetype kKeptWidths = 4096;
    QString m_measuredWith;
    QHash<MeasuredText, int> m_textWidths;
    QHash<int, int> m_titleWidths; // by logical column
    QPointer<QMenu> m_rowMenu;
};

} // namespace tolvar

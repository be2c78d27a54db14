#pragma once

#include <QList>
#include <QRect>
#include <QStyledItemDelegate>
#include <functional>

#include "Views/ProjectList/ProjectTableCells.h"

namespace tolvar {

class ProjectTableModel;

// Paints every cell of the project table from its row and the store at
// paint time (check box, symbols, the name, the five dots, the link, the
// action icons) and turns clicks on them into actions: a control acts when
// pressed and released over it, a double click on a control is that
// control's click, and tooltips come from the part under the pointer.
class ProjectTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // `activate` gets the row's id and the control's name.
    using Activate = std::function<void(const QString &rowId, const QString &control)>;

    ProjectTableDelegate(ProjectTableModel &model, Activate activate, QObject *parent = nullptr);

    // One drawn part of a cell.
    struct Part {
        enum class Kind { Checkbox, Icon, Text, Dots, Action } kind;
        QRect rect;
        QString control; // empty: nothing to press
        QString tip;
        QString symbol;
        ProjectTableCells::Tint tint = ProjectTableCells::Tint::Default;
        bool narrowed = false; // a text given less room than it needs
    };
    // Where the parts of `cell` go in `rect` with the table's font.
    static QList<Part> layout(const ProjectTableCells::Cell &cell, const QRect &rect, const QFont &base);
    // The width a cell of text and icons takes without eliding.
    static int naturalWidth(const ProjectTableCells::Cell &cell, const QFont &base);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    static constexpr int kPadding = 4;
    static constexpr int kIconSide = 14;
    static constexpr int kIconSpacing = 4;
    static constexpr int kActionSide = 14;
    static constexpr int kActionSpacing = 14;
    static constexpr int kDotSide = 6;
    static constexpr int kDotSpacing = 2;
    static constexpr int kCheckSide = 14;

private:
    const Part *partAt(const QList<Part> &parts, const QPoint &pos) const;

    ProjectTableModel &m_model;
    Activate m_activate;
    // The control a press began on: its row's id and its name.
    QString m_pressedRow;
    QString m_pressedControl;
};

} // namespace tolvar

#pragma once

#include <QHash>
#include <QHeaderView>
#include <QSize>
#include <QString>

namespace tolvar {

// The project table's column header. A section's size from its title is
// what the plain header measures, kept while the title, the fonts, the
// style, the screen and the sort indicator stay as they were: the table
// resets its model at every keystroke that changes the rows, the plain
// header measures every title again after each reset, and the "fav"
// column's title is a colour emoji, whose glyph is decoded anew each time
// it is measured.
class ProjectTableHeader final : public QHeaderView
{
    Q_OBJECT
public:
    explicit ProjectTableHeader(QWidget *parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    // What the sizes depend on besides the titles.
    QString measuredWith() const;

    struct Measured {
        QString title;
        QSize size;
    };
    mutable QString m_measuredWith;
    mutable QHash<int, Measured> m_sizes; // by logical index
};

} // namespace tolvar

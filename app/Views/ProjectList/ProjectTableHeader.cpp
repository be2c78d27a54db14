/*
 * Keeps the measured size of each header section and hands it out again until something it depends
 * on changes. A string built from the fonts, style, style sheets, screen, sort indicator and model
 * marks the conditions of the kept sizes; each request compares it first, then the section's
 * title, and only then falls back to the plain header's measuring.
 */
#include "Views/ProjectList/ProjectTableHeader.h"

#include <QAbstractItemModel>
#include <QApplication>

namespace tolvar {

ProjectTableHeader::ProjectTableHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // As the table's own header starts.
    setSectionsClickable(true);
    setHighlightSections(true);
}

QString ProjectTableHeader::measuredWith() const
{
    // The NUL between the fields keeps neighbours from running together: without it a section 1
    // followed by order 10 would read like section 11 followed by order 0.
    const QChar gap(0);
    return font().key() + gap + QString::number(quintptr(style()), 16) + gap + styleSheet() + gap
           + qApp->styleSheet() + gap + QString::number(logicalDpiX()) + gap + QString::number(logicalDpiY()) + gap
           + QString::number(devicePixelRatioF()) + gap + QString::number(isSortIndicatorShown()) + gap
           + QString::number(sortIndicatorSection()) + gap + QString::number(int(sortIndicatorOrder())) + gap
           + QString::number(int(defaultAlignment())) + gap + QString::number(int(textElideMode())) + gap
           + QString::number(quintptr(model()), 16);
}

QSize ProjectTableHeader::sectionSizeFromContents(int logicalIndex) const
{
    const QAbstractItemModel *titles = model();
    if (!titles)
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    // Only a plain title is kept: a size, font or icon of the model's own
    // is measured as the plain header measures it.
    for (const int role : {int(Qt::SizeHintRole), int(Qt::FontRole), int(Qt::DecorationRole)}) {
        if (titles->headerData(logicalIndex, orientation(), role).isValid())
            return QHeaderView::sectionSizeFromContents(logicalIndex);
    }
    const QString with = measuredWith();
    // One changed condition makes all kept sizes stale, so they are dropped together.
    if (with != m_measuredWith) {
        m_measuredWith = with;
        m_sizes.clear();
    }
    const QString title = titles->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    const auto found = m_sizes.constFind(logicalIndex);
    // The title is compared as well, since the key string does not hold it: a section whose title
    // changed is measured again and its entry overwritten.
    if (found != m_sizes.constEnd() && found->title == title)
        return found->size;
    const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    m_sizes.insert(logicalIndex, Measured{title, size});
    return size;
}

} // namespace tolvar

/*
 * Builds a search row under the given parent and hands back plain pointers to its pieces. The box
 * is the Qt parent of the layout, symbol, field and button, so deleting it deletes them too and
 * leaves the returned pointers dangling.
 */
#include "Views/Kit/SearchBox.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "Views/Kit/DesignKit.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

SearchBox SearchBox::make(QWidget *parent, const QString &placeholder, const QString &clearText, int minimumWidth,
                          qreal symbolPoints)
{
    using Style::Emphasis;
    SearchBox search;
    search.box = new RoundedFill(8, parent);
    search.box->setObjectName(QStringLiteral("searchBox"));
    // Needs a non-null parent. The base colour is copied now, so a later palette change reaches
    // the fill only through another setFill.
    search.box->setFill(parent->palette().color(QPalette::Base));
    auto *items = new QHBoxLayout(search.box);
    items->setContentsMargins(6, 6, 6, 6);
    items->setSpacing(6);
    const QColor secondary = Style::foreground(Emphasis::Secondary, parent->palette());
    items->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), symbolPoints, secondary, search.box));
    search.field = new QLineEdit(search.box);
    search.field->setObjectName(QStringLiteral("search"));
    search.field->setFrame(false);
    search.field->setMinimumWidth(minimumWidth);
    search.field->setPlaceholderText(placeholder);
    // Transparent, so the box's own fill is what shows.
    search.field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // The only item with a stretch, so the field takes the spare width.
    items->addWidget(search.field, 1);
    search.clear = new QToolButton(search.box);
    search.clear->setObjectName(QStringLiteral("clearSearch"));
    search.clear->setAutoRaise(true);
    search.clear->setCursor(Qt::PointingHandCursor);
    search.clear->setIcon(PanelPieces::symbolIcon(QStringLiteral("xmark.circle.fill"), symbolPoints, secondary));
    search.clear->setToolTip(clearText);
    search.clear->setAccessibleName(clearText);
    search.clear->setFixedSize(18, 18);
    // Hidden explicitly, so showing the box does not reveal it. Until it is shown, the layout
    // leaves its 18 pixels and the 6 of spacing to the field.
    search.clear->hide();
    items->addWidget(search.clear);
    // The frameless field shows no focus of its own: the box shows it.
    DesignKit::addFieldFocusRing(search.box, search.field, 8);
    return search;
}

} // namespace tolvar

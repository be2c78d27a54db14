#pragma once

#include <QString>

class QLineEdit;
class QToolButton;
class QWidget;

namespace tolvar {

class RoundedFill;

// The rounded search field of the list windows: a magnifying glass, the
// frameless field and a clear button that the window shows while there is
// a query. The window connects the field and the button itself.
struct SearchBox {
    RoundedFill *box = nullptr;   // object name "searchBox"
    QLineEdit *field = nullptr;   // object name "search"
    QToolButton *clear = nullptr; // object name "clearSearch", hidden

    static SearchBox make(QWidget *parent, const QString &placeholder, const QString &clearText, int minimumWidth,
                          qreal symbolPoints);
};

} // namespace tolvar

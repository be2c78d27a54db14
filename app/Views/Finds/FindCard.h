#pragma once

#include <QDateTime>
#include <QWidget>

#include "Models/Find.h"

class QMenu;
class QPushButton;

namespace tolvar {

class TolvarStore;

// One find in the finds window: its kind's symbol, the title (with the
// "fällig" badge when due at `now`), summary, what-for line, the related
// projects as chips and the capture date; a copy button and a menu of the
// actions on it. Every action is one store call with the find's id; the
// card keeps no state and is rebuilt at the next reload.
class FindCard : public QWidget
{
    Q_OBJECT
public:
    FindCard(TolvarStore &store, Find find, const QDateTime &now, QWidget *parent = nullptr);

    const Find &find() const { return m_find; }
    QMenu *menu() const { return m_menu; }
    bool isDue() const { return m_due; }
    // The symbol for the find's kind.
    static QString symbol(Find::Kind kind);

private:
    TolvarStore &m_store;
    Find m_find;
    bool m_due;
    QMenu *m_menu;
};

} // namespace tolvar

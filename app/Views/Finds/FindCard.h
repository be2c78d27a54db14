#pragma once

#include <QDateTime>
#include <QWidget>

#include "Models/Find.h"

class QAction;
class QBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace tolvar {

class ClampedLabel;
class FlowLayout;
class SymbolLabel;
class TolvarStore;

// One find in the finds window: its kind's symbol, the title (with the
// "fällig" badge when due at `now`), summary, what-for line, the related
// projects as chips and the capture date; a copy button and a menu of the
// actions on it. Every action is one store call with the id of the find
// the card shows at that moment; the card keeps no state of its own. A
// list can show another find on the same card (`setFind`), as it does
// when the card scrolls away: lines a find has not are hidden, not gone.
class FindCard : public QWidget
{
    Q_OBJECT
public:
    FindCard(TolvarStore &store, Find find, const QDateTime &now, QWidget *parent = nullptr);

    const Find &find() const { return m_find; }
    // Shows `find` as drawn at `now`, in place of the one shown so far.
    void setFind(Find find, const QDateTime &now);
    QMenu *menu() const { return m_menu; }
    bool isDue() const { return m_due; }
    // The card's Tab stops, first to last.
    QPushButton *copyButton() const { return m_copy; }
    QToolButton *menuButton() const { return m_menuButton; }
    // The symbol for the find's kind.
    static QString symbol(Find::Kind kind);

private:
    void showFind();

    TolvarStore &m_store;
    Find m_find;
    bool m_due;
    SymbolLabel *m_kind = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_badge = nullptr;
    QBoxLayout *m_titleRow = nullptr;
    ClampedLabel *m_summary = nullptr;
    ClampedLabel *m_whatFor = nullptr;
    QWidget *m_chips = nullptr;
    FlowLayout *m_flow = nullptr;
    QStringList m_chipTexts;
    QLabel *m_date = nullptr;
    QPushButton *m_copy = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_analyze = nullptr;
    QToolButton *m_menuButton = nullptr;
};

} // namespace tolvar

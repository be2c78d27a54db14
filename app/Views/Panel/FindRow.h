#pragma once

#include <QWidget>

#include "Models/Find.h"

class QAction;
class QMenu;

namespace tolvar {

class PanelButton;
class TolvarStore;

// The compact form of one find in the panel: its title (or raw text), the
// agent's summary and the first project it relates to. A click opens it;
// the action menu offers the store's finds actions. Holds the find as the
// panel handed it over; the store reloads and the panel rebuilds the rows.
class FindRow : public QWidget
{
    Q_OBJECT
public:
    FindRow(TolvarStore &store, Find find, QWidget *parent = nullptr);

    const Find &find() const { return m_find; }
    PanelButton *mainButton() const { return m_main; }
    QMenu *menu() const { return m_menu; }

    // "✨ TITLE" with a title, else the raw value.
    static QString titleLine(const Find &find);
    // "→ PROJECT: WHY" of the first related project; empty without one.
    static QString relatedLine(const Find &find);

private:
    TolvarStore &m_store;
    Find m_find;
    PanelButton *m_main;
    QMenu *m_menu;
};

} // namespace tolvar

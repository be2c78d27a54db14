#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/DeferredRefresh.h"
#include "Views/Settings/SettingsPane.h"
#include "Views/Settings/SettingsSections.h"

class QScrollArea;
class QVBoxLayout;

namespace tolvar {

class SettingsPane;
class SettingsSidebarButton;

// The content of the settings window: a sidebar of five sections and, in a
// scroll area, the pane of the selected one. The view keeps only its
// selection; every pane reads the store's settings whenever they change and
// writes each edit into the store's settings at once, saving the whole
// record (no apply, no undo).
class SettingsView : public QWidget, public SettingsSections
{
    Q_OBJECT
public:
    explicit SettingsView(TolvarStore &store, QWidget *parent = nullptr);
    ~SettingsView() override;

    Section selection() const { return m_selection; }
    void setSelection(Section section);
    // The pane on show; rebuilt on every change of the selection.
    SettingsPane *detail() const { return m_detail; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void showPane();
    void scheduleRefresh();
    void refresh();

    QPointer<TolvarStore> m_store;
    Section m_selection = Section::Allgemein;
    QList<SettingsSidebarButton *> m_buttons;
    QScrollArea *m_scroll = nullptr;
    QPointer<SettingsPane> m_detail;
    DeferredRefresh m_refreshQueue{this, [this]() { refresh(); }};
};

} // namespace tolvar

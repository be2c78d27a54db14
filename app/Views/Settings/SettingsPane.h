#pragma once

#include <QPointer>
#include <QWidget>

#include "Services/Store/TolvarStore.h"
#include "Views/Settings/SettingsSections.h"

class QVBoxLayout;

namespace tolvar {

// One pane of the settings window. It holds no settings of its own: refresh()
// shows what the store holds now.
class SettingsPane : public QWidget
{
    Q_OBJECT
public:
    SettingsPane(TolvarStore &store, SettingsSections::Section section, QWidget *parent = nullptr);

    SettingsSections::Section section() const { return m_section; }
    virtual void refresh() = 0;

protected:
    TolvarStore &store() const { return *m_store; }
    bool hasStore() const { return !m_store.isNull(); }
    // The pane's column, with its title row in place.
    QVBoxLayout *column() const { return m_column; }
    // Writes one change into the store's settings and saves the whole record.
    template<typename Change>
    void change(Change edit)
    {
        if (!m_store)
            return;
        m_store->updateConfig(edit);
        m_store->saveConfig();
    }

private:
    QPointer<TolvarStore> m_store;
    SettingsSections::Section m_section;
    QVBoxLayout *m_column;
};

} // namespace tolvar

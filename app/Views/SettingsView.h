#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "Models/WatchFolder.h"
#include "Services/TolvarStore.h"
#include "Views/DeferredRefresh.h"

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
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    // The sidebar's sections, in sidebar order. The title is the identity.
    enum class Section { Allgemein, Folder, Provider, Github, Benachrichtigungen };

    static QList<Section> allSections();
    static QString title(Section section);
    static QString symbol(Section section);
    // Spacing between the rows of the section's pane.
    static int rowSpacing(Section section);
    // The section with this title; none for any other text.
    static std::optional<Section> sectionFromTitle(const QString &title);

    // The row that starts every pane: the symbol, then the title, in the
    // title-3 style, semibold.
    static QWidget *paneTitle(const QString &title, const QString &symbol, QWidget *parent = nullptr);

    // Watch folder id -> number of discovered projects counted for it: each
    // project counts once, for the first folder (in list order) whose path
    // is a strict text prefix of the project's path. Folders without
    // projects have no entry.
    static QHash<QUuid, int> folderProjectCounts(const QList<TolvarStore::FolderCache> &projects,
                                                 const QList<WatchFolder> &folders);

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

// One pane of the settings window. It holds no settings of its own: refresh()
// shows what the store holds now.
class SettingsPane : public QWidget
{
    Q_OBJECT
public:
    SettingsPane(TolvarStore &store, SettingsView::Section section, QWidget *parent = nullptr);

    SettingsView::Section section() const { return m_section; }
    virtual void refresh() = 0;

    // The pane of `section` over `store`, already refreshed.
    static SettingsPane *make(TolvarStore &store, SettingsView::Section section, QWidget *parent = nullptr);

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
        m_store->config().save();
    }

private:
    QPointer<TolvarStore> m_store;
    SettingsView::Section m_section;
    QVBoxLayout *m_column;
};

} // namespace tolvar

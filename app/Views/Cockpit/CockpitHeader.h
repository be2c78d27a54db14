#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/Confirmations.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace tolvar {

class ActionIcon;
class FavoriteRating;
class StaleBadge;

// The top row of the cockpit: back to the list, name and folder, the
// rating and the resting days; below them the project actions (file
// manager, terminal, editor, GitHub, the analyses with their menu), retiring
// and the more menu with the setup check, the two agent tasks, archiving
// and deleting. It runs nothing itself: store operations and the store's
// cockpit hooks do the work, and retiring, archiving and deleting ask
// through the Confirmations seam first. update() follows a fresh record and
// the store's running sets in place.
class CockpitHeader : public QWidget
{
    Q_OBJECT
public:
    CockpitHeader(TolvarStore &store, const TolvarStore::FolderCache &project, std::function<void()> onBack,
                  QWidget *parent = nullptr);

    void update(const TolvarStore::FolderCache &project);

    // For tests and the probe.
    QPushButton *backButton() const { return m_back; }
    QString name() const;
    QString path() const;
    FavoriteRating *rating() const { return m_rating; }
    StaleBadge *staleBadge() const { return m_stale; }
    QList<ActionIcon *> icons() const; // shown icons, left to right
    ActionIcon *icon(const QString &symbol) const;
    QPushButton *retireButton() const { return m_retire; }
    QMenu *fullMenu() const { return m_fullMenu; }
    QToolButton *moreButton() const { return m_more; }
    QMenu *moreMenu() const { return m_moreMenu; }
    QAction *action(const QString &name) const; // "deepOnly", "setupCheck", "archive", …

    // The texts of the confirmations, from the record.
    static QString archiveMessage(const TolvarStore::FolderCache &project);
    // The question before retiring, shared with the decision card.
    static Confirmations::Question retireQuestion(const QString &displayName);
    static QString deleteMessage(const TolvarStore::FolderCache &project);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void confirmRetire();
    void confirmArchive();
    void confirmDelete();
    void ask(const Confirmations::Question &question, std::function<void(const Confirmations::Answer &)> act);
    void startDeep();
    void startAgentTask(const QString &task);
    bool isRetired() const;

    TolvarStore &m_store;
    TolvarStore::FolderCache m_project;
    std::function<void()> m_onBack;
    QPushButton *m_back;
    QLabel *m_name;
    QLabel *m_path;
    FavoriteRating *m_rating;
    StaleBadge *m_stale;
    ActionIcon *m_folder;
    ActionIcon *m_terminal;
    ActionIcon *m_editor;
    ActionIcon *m_github;
    ActionIcon *m_full;
    QMenu *m_fullMenu;
    QPushButton *m_retire;
    QToolButton *m_more;
    QMenu *m_moreMenu;
    QAction *m_setupCheck;
};

} // namespace tolvar

#pragma once

#include <QList>
#include <QWidget>

#include "Models/Find.h"
#include "Services/Store/ComebackRanking.h"
#include "Views/Kit/DeferredRefresh.h"
#include "Views/Shell/WindowOpeners.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tolvar {

class PanelButton;
class TolvarStore;

// The content of the menu-bar panel: the best comeback candidates, the
// projects that came back to life, the doors into the other windows, the
// captured finds and the application's actions. It keeps no data of its
// own: every store change queues one refresh per loop turn, which reads the
// store afresh and rebuilds only the lists whose input changed, never one
// the user is inside (focus, open menu) at that moment.
class MenuBarPanel : public QWidget
{
    Q_OBJECT
public:
    explicit MenuBarPanel(TolvarStore &store, QWidget *parent = nullptr);

    // The panel's texts that do not come from the store.
    static QString welcome();
    static QString noScores();
    // "🔥 N wieder lebendig — NAME", with " u. a." for more than one.
    static QString rekindledText(int count, const QString &firstName);
    static QString dueTitle(int count);
    static QString activeTitle(int count);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildEmptyState();
    QWidget *buildProjects();
    QWidget *buildFinds();
    QWidget *buildActions();
    QLabel *section(const QString &text, const QColor &color, QWidget *parent);
    PanelButton *panelButton(const QString &title, const QString &symbol, QWidget *parent);
    QWidget *divider();
    // Items that open a window follow whether it exists yet.
    void follow(QWidget *item, WindowOpeners::Window window);

    void queueRefresh();
    void refresh();
    // Each returns false when it had to leave a list for later.
    bool refreshRecommendations();
    bool refreshFinds(QVBoxLayout *rows, QList<Find> &shown, const QList<Find> &finds, int limit);
    static void clearRows(QVBoxLayout *rows);
    // Tab goes through the controls top to bottom, left to right, as they
    // stand in the layouts (rows built later included).
    void orderTabChain();

    TolvarStore &m_store;
    QScrollArea *m_scroll;
    QWidget *m_emptyState;
    QWidget *m_projects;
    QVBoxLayout *m_recommendations;
    QLabel *m_noScores;
    PanelButton *m_rekindled;
    QLabel *m_rekindledText;
    QLabel *m_status;
    QLabel *m_captureKey;
    QLabel *m_dueTitle;
    QVBoxLayout *m_dueRows;
    QLabel *m_activeTitle;
    QVBoxLayout *m_activeRows;
    QList<std::pair<QWidget *, WindowOpeners::Window>> m_windowItems;

    // What the lists show now.
    std::optional<QList<PriorityProject>> m_shownTop;
    std::optional<QUuid> m_rekindledId;
    QList<Find> m_shownDue;
    QList<Find> m_shownActive;
    DeferredRefresh m_refreshQueue{this, [this]() { refresh(); }};
    bool m_retryQueued = false;
    // A change came while the panel was closed.
    bool m_staleWhileHidden = false;
    QLabel *m_bestTitle = nullptr;
};

} // namespace tolvar

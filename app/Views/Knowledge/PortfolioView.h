#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "Views/Kit/DeferredRefresh.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;

namespace tolvar {

class ActivitySpinner;
class CapabilityHeatmap;
class TolvarStore;

// The portfolio knowledge window's content: the toolbar (capability
// search, scan status or capability count, the knowledge-scan menu), a
// divider, and either the empty state or the question panel over one
// section: the search results while a query is typed, else the selected
// tag's detail, else the tag map. Its state is the query, the question,
// the answer, whether a question runs and the selected tag; everything
// else is read from the store on each refresh, queued once per loop turn.
// The section is not rebuilt while the user is in it.
class PortfolioView : public QWidget
{
    Q_OBJECT
public:
    enum class Section { None, Results, TagDetail, TagMap };

    explicit PortfolioView(TolvarStore &store, QWidget *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    std::optional<QString> selectedTag() const { return m_selectedTag; }
    void selectTag(const QString &tag);
    void clearTag();
    QString chatQuestion() const;
    QString chatAnswer() const { return m_chatAnswer; }
    bool isAsking() const { return m_asking; }
    // Sends the question in the field; nothing when it is blank or one runs.
    void ask();

    Section section() const { return m_section; }
    bool showsEmptyState() const;
    QWidget *sectionWidget() const { return m_sectionWidget; }
    // The answer as rendered text; empty when hidden.
    QString renderedAnswer() const;
    // The knowledge scan, unless any scan runs.
    void startScan(bool force);

    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildEmptyState();
    QWidget *buildContent();
    QWidget *buildChat(QWidget *parent);
    QWidget *buildResults(QWidget *parent);
    QWidget *buildTagMap(QWidget *parent);
    QWidget *buildTagDetail(const QString &tag, QWidget *parent);
    void refreshChat();
    void showAnswer();
    void rebuildSection();

    TolvarStore &m_store;
    QString m_query;
    QString m_chatAnswer;
    bool m_asking = false;
    std::optional<QString> m_selectedTag;
    Section m_section = Section::None;

    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QWidget *m_status = nullptr;
    QLabel *m_statusName = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_scanMenu = nullptr;
    QStackedWidget *m_states = nullptr;
    QWidget *m_empty = nullptr;
    QPushButton *m_emptyButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLineEdit *m_question = nullptr;
    QPushButton *m_send = nullptr;
    ActivitySpinner *m_sendSpinner = nullptr;
    QTextBrowser *m_answer = nullptr;
    QVBoxLayout *m_sectionColumn = nullptr;
    QWidget *m_sectionWidget = nullptr;
    DeferredRefresh m_queue{this, [this]() { refresh(); }};
};

} // namespace tolvar

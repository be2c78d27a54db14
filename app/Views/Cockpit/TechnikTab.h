#pragma once

#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitOverview.h"

namespace tolvar {

class ActivitySpinner;
class ReadmePanel;

// A button that starts one store analysis: while it runs the button is
// disabled, reads the running text and a small spinner turns beside it.
class AnalysisButton : public QWidget
{
    Q_OBJECT
public:
    AnalysisButton(const QString &title, const QString &symbol, const QString &runningText, bool running,
                   bool prominent, bool large, const QColor &accent, std::function<void()> start,
                   QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }
    bool isRunning() const { return m_running; }

private:
    QPushButton *m_button;
    bool m_running;
};

// What the technical tab is built from; the page is rebuilt when this
// changes.
struct TechnikInputs {
    OverviewInputs base;
    bool potentialRunning = false;
    bool implementationRunning = false;
    bool demandRunning = false;
    bool marketingRunning = false;
    std::optional<QString> readme;
    bool readmeShortened = false;
    bool readmeLoaded = false;
    bool operator==(const TechnikInputs &) const = default;
};

// The technical tab: git, history and threads, the architecture rated,
// drawn and listed with the stack, the implementation audit, next step and
// roadmap, and at the end the project's own README.
class TechnikTab : public CockpitPage
{
    Q_OBJECT
public:
    // `previous`, the page this one replaces, hands over its README view
    // when it shows the same text.
    // What the README section shows: the text, whether the file was longer
    // than it, and whether the folder has been looked at.
    struct Readme {
        std::optional<QString> text;
        bool shortened = false;
        bool loaded = false;
    };

    TechnikTab(TolvarStore &store, const TolvarStore::FolderCache &project, const Readme &readme,
               TechnikTab *previous = nullptr, QWidget *parent = nullptr);

    // Null while no README shows.
    ReadmePanel *readmePanel() const { return m_readme; }

    // A first visit opens on the top of the page (its two headers and the
    // git panel), built at once; the
    // sections below come one per turn of the event loop while the page is
    // on screen and once its top has been painted, each under the one
    // before, so the click returns at once and nothing the reader sees
    // moves. A page that replaces another is built whole: the focus and the
    // reader's place go over to it at once.
    // Whether every section is in.
    bool isComplete() const { return m_pending.empty(); }
    // Builds what is left at once.
    void complete();

    QSize sizeHint() const override;

Q_SIGNALS:
    // The last section is in the page.
    void completed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Adds the next section; false once the page is whole.
    bool addNext();
    // The width a section gets in the page's column and the height of the
    // view the page scrolls in; empty while the page is not on screen.
    QSize firstView() const;
    // Measures a card, not yet shown, at the width of one of two columns of
    // the page, so that setting it there later finds its texts measured.
    QWidget *measuredHalf(QWidget *card) const;

    ReadmePanel *m_readme = nullptr;
    std::deque<std::function<void()>> m_pending;
    QTimer m_next;
    bool m_painted = false;
};

} // namespace tolvar

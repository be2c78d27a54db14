#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "Views/Kit/DeferredRefresh.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tolvar {

class ActivitySpinner;
class RoundedFill;
class SingleWindow;
class SymbolLabel;
class TolvarStore;

// The window's texts, byte for byte.
namespace ScanProgressTexts {
QString windowTitle();   // "Strobian Scan"
QString aiTitle();       // "🤖 KI-Scan"
QString gitTitle();      // "🔍 Git-Scan"
QString count(int completed, int total); // "7 / 10 Projekte"
QString percent(int value);              // "70%"
QString agents();        // "Agents"
QString log();           // "Log"
QString cancel();        // "Abbrechen"
QString background();    // "Im Hintergrund"
QString close();         // "Schließen"
QString emptyLog();      // "(empty)"
} // namespace ScanProgressTexts

// The content of the scan progress window. It keeps only the log lines it
// last read; everything else it reads from the store whenever one of the
// values it shows changes (one deferred refresh per turn of the event
// loop, and for the per-project counts, texts and names at most one per
// frame; labels updated in place). While the store scans, the log tail is
// re-read every 0.5 s.
class ScanProgressView : public QWidget
{
    Q_OBJECT
public:
    ScanProgressView(TolvarStore &store, std::function<void()> onDismiss, QWidget *parent = nullptr);
    ~ScanProgressView() override;

    const QStringList &logLines() const { return m_logLines; }

    // 0 when total is below 1, else completed / total.
    static double fraction(int completed, int total);
    // The log file's last lines: of its last 50 line-feed pieces the
    // non-empty ones; ["(empty)"] when the file cannot be read or is not
    // UTF-8. Only the file's end is read (see the .cpp).
    static QStringList readLogTail(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void connectStore();
    void scheduleRefresh();
    // The same, but at most once per frame.
    void scheduleFrameRefresh();
    void frameRefresh();
    void refresh();
    void refreshLog();
    void refreshAgents();
    void refreshLogBlock();
    void tick();

    QPointer<TolvarStore> m_store;
    std::function<void()> m_onDismiss;
    QStringList m_logLines;
    QTimer m_logTimer;
    // At most one refresh per frame: while a scan runs, its finished
    // projects change the counts a few milliseconds apart.
    QElapsedTimer m_sinceRefresh;
    QTimer m_frameWait;
    DeferredRefresh m_refreshQueue{this, [this]() { frameRefresh(); }};

    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    ActivitySpinner *m_spinner = nullptr;
    SymbolLabel *m_doneMark = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_percent = nullptr;
    RoundedFill *m_currentRow = nullptr;
    SymbolLabel *m_currentIcon = nullptr;
    QLabel *m_currentName = nullptr;
    QWidget *m_agentsBlock = nullptr;
    QVBoxLayout *m_agentRows = nullptr;
    QStringList m_agentNames;
    QWidget *m_logBlock = nullptr;
    QList<QLabel *> m_logLabels;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_background = nullptr;
    QPushButton *m_close = nullptr;
};

// The one floating scan progress window: 480 × 340, above the other
// windows, titled "Strobian Scan". show() raises an open window (keeping
// its content) or builds a fresh one, centred; closing with the title bar
// only hides it, and the next show() replaces it.
class ScanProgressWindow
{
public:
    ScanProgressWindow() = delete;

    static void show(TolvarStore &store);
    // The same in two steps, so neither holds the event loop up for long: a
    // fresh window is built now and shown a frame later, with what the
    // store holds then. An open window is raised at once. Counts as open
    // from the call on; close() before the second step means the window
    // never appears, and a store gone by then shows nothing.
    static void showSoon(TolvarStore &store);
    // Closes the window and forgets it (the view's dismiss action).
    static void close();
    static bool isOpen();
    // The stored window, visible or not (one built and not yet shown
    // included); for tests.
    static QWidget *window();
    // A new window with a fresh view, not shown and not stored (show() and
    // the probe's pictures build it).
    static std::unique_ptr<QWidget> makeWindow(TolvarStore &store);

private:
    static SingleWindow &single();
    // Shows the window showSoon() built, if it is still wanted.
    static void finishOpening();
};

} // namespace tolvar

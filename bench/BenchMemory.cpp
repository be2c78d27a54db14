// The real `tolvar` process's memory over rounds of use. It starts the built
// app on a private X display with a window manager and a tray, over a
// portfolio of 500 git projects (one with a 1 MiB README, all of them one
// resonance cluster) and 5 000 finds, and drives it with real clicks, keys
// and wheel turns through xdotool: each round opens the panel from the tray,
// the project list, the cockpit of the README project with its Technik tab,
// the knowledge window, the resonance window with the cluster's detail and
// its pages, and the finds window scrolled, and closes each again. After
// round 1 and after each of 20 more rounds it prints the process's resident
// memory (VmRSS) with its parts (heap and other private memory, mapped
// files, shared memory), beside the plain way: the same process right after
// start with no window opened; and, where gdb is installed, the size after
// the last round once the allocator's free pages are handed back from
// outside, which splits what is live from what the allocator only kept. It
// never judges a figure, and exits 0 when it ran (also when a tool it needs
// is missing, saying so).
//
//   BenchMemory [PATH-TO-TOLVAR] [--rounds N] [--hold] [--only list|knowledge|resonance|finds]
//
// --only makes each round open just that one window (the list with the
// cockpit from it, the knowledge, resonance or finds window), to tell which
// of them the memory follows.
// --hold sets everything up, prints the display and waits until the app is
// quit, so the windows can be driven and looked at by hand (`import -window
// root`). BENCH_MEMORY_HOME=DIR keeps the written portfolio there for the
// next run; BENCH_MEMORY_SHOTS=DIR saves a screenshot per step of round 1.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "Models/Find.h"
#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Core/Async.h"
#include "Services/Finds/FindStore.h"

#include "Portfolio.h"

namespace {

using namespace tolvar;
using namespace tolvar::bench;

constexpr int kFinds = 5000;
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
const QString kReadmeProject = QStringLiteral("projekt-000");

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void pause(int ms)
{
    QThread::msleep(ulong(ms));
}

// -- the portfolio ----------------------------------------------------------------

// About 1 MiB of Markdown: headings, paragraphs, lists, code blocks, tables.
QByteArray bigReadme()
{
    Prose p(77);
    QByteArray out = "# " + kReadmeProject.toUtf8() + "\n\n";
    for (int section = 0; out.size() < 1024 * 1024; ++section) {
        out += "## Abschnitt " + QByteArray::number(section) + "\n\n";
        out += p.paragraph(6).toUtf8() + "\n\n";
        for (int i = 0; i < 4; ++i)
            out += "- " + p.sentence().toUtf8() + "\n";
        out += "\n```sh\n./build.sh --ziel " + QByteArray::number(section) + "\n```\n\n";
        out += "| Spalte | Wert |\n|---|---|\n| Stand | " + QByteArray::number(section) + " |\n\n";
    }
    return out;
}

// Real repositories written with fast-import; every record's vision shares
// the same sixty words, so the offline resonance finds one cluster of all.
bool writePortfolio(const QString &portfolio, const QString &streams)
{
    QStringList shared;
    for (int i = 0; i < 60; ++i)
        shared << QStringLiteral("gemeinsam%1").arg(i);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QString script = QStringLiteral("set -e\n");
    QList<std::pair<QString, QByteArray>> records;
    for (int i = 0; i < kProjects; ++i) {
        Prose p(unsigned(5000 + i));
        Generated g;
        g.name = QStringLiteral("projekt-%1").arg(i, 3, 10, QLatin1Char('0'));
        g.commits = int(p.number(3, 8));
        g.lastCommit = now - p.number(0, 400) * kDay;
        g.hasRemote = i % 10 < 7;
        const QString repo = portfolio + QLatin1Char('/') + g.name;
        const QString stream = streams + QLatin1Char('/') + g.name + QStringLiteral(".fi");
        QFile file(stream);
        if (!file.open(QIODevice::WriteOnly) || file.write(importStream(g, p)) < 0)
            return false;
        file.close();
        const QString r = shellQuoted(repo);
        script += QStringLiteral("git init -q -b main %1\ngit -C %1 fast-import --quiet < %2\n"
                                 "git -C %1 read-tree -u --reset HEAD\n")
                      .arg(r, shellQuoted(stream));
        if (g.hasRemote)
            script += QStringLiteral("git -C %1 remote add origin %2\n")
                          .arg(r, shellQuoted(QStringLiteral("git@github.com:bench-user/") + g.name
                                              + QStringLiteral(".git")));
        TolvarData data = recordFor(g, repo, p, 4, now);
        data.report->vision = shared.join(QLatin1Char(' ')) + QLatin1Char(' ') + p.sentence();
        if (g.name == kReadmeProject) {
            // The comeback candidate at the top of the panel.
            data.report->overallGemScore = 99;
            data.scoring.overallGemScore = 99;
        }
        records.append({repo, json::encodeBytes(data, QJsonDocument::Indented)});
    }
    const QString scriptFile = streams + QStringLiteral("/generate.sh");
    QFile file(scriptFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return false;
    file.close();
    if (!runShell(QStringLiteral("exec /bin/sh \"$1\""), {scriptFile}))
        return false;
    for (const auto &[repo, bytes] : records) {
        QFile record(repo + QStringLiteral("/.tolvar"));
        if (!record.open(QIODevice::WriteOnly) || record.write(bytes) != bytes.size())
            return false;
    }
    // Committed, so the project is not dirty because of it.
    const QString readmeRepo = portfolio + QLatin1Char('/') + kReadmeProject;
    QFile readme(readmeRepo + QStringLiteral("/README.md"));
    const QByteArray text = bigReadme();
    if (!readme.open(QIODevice::WriteOnly) || readme.write(text) != text.size())
        return false;
    readme.close();
    return runShell(QStringLiteral("cd \"$1\" && git add README.md && GIT_AUTHOR_NAME=M GIT_AUTHOR_EMAIL=m@example.org "
                                   "GIT_COMMITTER_NAME=M GIT_COMMITTER_EMAIL=m@example.org git commit -qm README"),
                    {readmeRepo});
}

bool writeFinds(const QString &database)
{
    FindStore store(database);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList projects{QStringLiteral("projekt-001"), QStringLiteral("projekt-002"),
                               QStringLiteral("projekt-003")};
    for (int i = 0; i < kFinds; ++i) {
        Find find;
        find.id = QUuid::createUuid();
        find.capturedAt = now.addSecs(-600 * i);
        find.source = QStringLiteral("clipboard");
        find.rawValue = QStringLiteral("https://example.org/fund/%1").arg(i);
        find.kind = i % 3 == 0 ? Find::Kind::GithubRepo : Find::Kind::Url;
        find.status = i % 5 == 0 ? Find::Status::Used : Find::Status::New;
        find.title = QStringLiteral("Fundstück %1").arg(i);
        find.summary = QStringLiteral("Eine kurze Beschreibung des Fundstücks Nummer %1, die über zwei Zeilen "
                                      "laufen kann, wenn das Fenster schmal ist.")
                           .arg(i);
        find.whatFor = QStringLiteral("Für die Fehlersuche in den Projekten");
        find.related = {{projects.at(i % 3), QStringLiteral("passt")}};
        Async::runToCompletion(store.insert(find));
    }
    return QFile::exists(database);
}

// -- the desktop ------------------------------------------------------------------

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

class Desktop
{
public:
    ~Desktop()
    {
        // The app first, then what it talks to.
        for (QProcess *process : {&m_app, &m_tray, &m_windowManager, &m_bus, &m_display}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    bool start(const QString &home)
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (int tries = 0; tries < 20; ++tries) {
            // By process id: two benches started in the same instant must not
            // share a display and drive each other's windows.
            const int number = 100 + int((QCoreApplication::applicationPid() * 7 + tries * 37) % 800);
            m_displayName = QStringLiteral(":%1").arg(number);
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            m_display.start(tool("Xvfb"), {m_displayName, QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_display.waitForStarted())
                return false;
            m_env.insert(QStringLiteral("DISPLAY"), m_displayName);
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 10000 && m_display.state() == QProcess::Running
                   && !xdo({QStringLiteral("getdisplaygeometry")}))
                pause(100);
            if (m_display.state() == QProcess::Running)
                break;
        }
        if (m_display.state() != QProcess::Running)
            return failed(QStringLiteral("Xvfb"));
        m_bus.setProcessEnvironment(m_env);
        m_bus.start(tool("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                          QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(10000))
            return failed(QStringLiteral("dbus-daemon"));
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_bus.readLine()).trimmed());
        m_windowManager.setProcessEnvironment(m_env);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_tray.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.start(tool("openbox"), {});
        m_tray.setProcessEnvironment(m_env);
        m_tray.start(tool("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                      QStringLiteral("--height"), QStringLiteral("24")});
        m_windowManager.waitForStarted();
        m_tray.waitForStarted();
        pause(1000);
        if (m_windowManager.state() != QProcess::Running)
            return failed(QStringLiteral("openbox"));
        if (m_tray.state() != QProcess::Running)
            return failed(QStringLiteral("trayer"));
        return true;
    }

    bool startApp(const QString &app, const QString &log)
    {
        m_app.setProcessEnvironment(m_env);
        m_app.setStandardOutputFile(log);
        m_app.setStandardErrorFile(log, QIODevice::Append);
        m_app.start(app, {});
        return m_app.waitForStarted();
    }

    qint64 appPid() const { return m_app.processId(); }
    bool appRunning() const { return m_app.state() == QProcess::Running; }
    QString displayName() const { return m_displayName; }

    // One xdotool call; its output, or none when it failed.
    std::optional<QString> xdo(const QStringList &arguments, int timeoutMs = 15000) const
    {
        QProcess run;
        run.setProcessEnvironment(m_env);
        run.start(tool("xdotool"), arguments);
        if (!run.waitForFinished(timeoutMs)) {
            run.kill();
            run.waitForFinished();
            return std::nullopt;
        }
        if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(run.readAllStandardOutput());
    }

    void click(int x, int y, int button = 1) const
    {
        xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
             QString::number(button)});
    }
    void wheel(int x, int y, int turns, bool down) const
    {
        xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
             QStringLiteral("--repeat"), QString::number(turns), QStringLiteral("--delay"), QStringLiteral("30"),
             down ? QStringLiteral("5") : QStringLiteral("4")});
    }
    void key(const QString &keys) const { xdo({QStringLiteral("key"), keys}); }
    void type(const QString &text) const
    {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), text});
    }
    void tray() const { click(kScreenWidth - 12, 12); }

    // The visible window of that exact title, waited for.
    std::optional<QString> window(const QString &title, int timeoutMs = 20000) const
    {
        QElapsedTimer waited;
        waited.start();
        do {
            const std::optional<QString> found
                = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
            if (found && !found->trimmed().isEmpty())
                return found->trimmed().split(QLatin1Char('\n')).last();
            pause(100);
        } while (waited.elapsed() < timeoutMs);
        return std::nullopt;
    }
    bool gone(const QString &title, int timeoutMs = 10000) const
    {
        QElapsedTimer waited;
        waited.start();
        do {
            const std::optional<QString> found
                = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
            if (!found || found->trimmed().isEmpty())
                return true;
            pause(100);
        } while (waited.elapsed() < timeoutMs);
        return false;
    }
    QRect geometry(const QString &id) const
    {
        const std::optional<QString> shell = xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        if (!shell)
            return {};
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString &row : shell->split(QLatin1Char('\n'))) {
            const QString value = row.section(QLatin1Char('='), 1);
            if (row.startsWith(QLatin1String("X=")))
                x = value.toInt();
            else if (row.startsWith(QLatin1String("Y=")))
                y = value.toInt();
            else if (row.startsWith(QLatin1String("WIDTH=")))
                w = value.toInt();
            else if (row.startsWith(QLatin1String("HEIGHT=")))
                h = value.toInt();
        }
        return {x, y, w, h};
    }
    // Focuses the window and closes it with Ctrl+W, as the user does.
    bool close(const QString &id, const QString &title) const
    {
        xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        key(QStringLiteral("ctrl+w"));
        return gone(title);
    }
    void shot(const QString &file) const
    {
        QProcess run;
        run.setProcessEnvironment(m_env);
        run.start(tool("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        run.waitForFinished(15000);
    }

private:
    static bool failed(const QString &what)
    {
        line(QStringLiteral("bench memory: %1 did not start").arg(what));
        return false;
    }

    QProcessEnvironment m_env;
    QString m_displayName;
    QProcess m_display;
    QProcess m_bus;
    QProcess m_windowManager;
    QProcess m_tray;
    QProcess m_app;
};

// -- memory -----------------------------------------------------------------------

struct Memory {
    qint64 rssKiB = 0;
    qint64 privateKiB = 0; // heap, anonymous maps, stacks
    qint64 heapKiB = 0;    // of which the main heap ([heap])
    qint64 fileKiB = 0;    // mapped files (code, fonts, the database)
    qint64 sharedKiB = 0;  // shared memory (the X server's image buffers)
    int anonMaps = 0;      // anonymous mappings (the allocator's arenas among them)
    int threads = 0;
};

Memory memoryOf(qint64 pid)
{
    Memory m;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &row : status.readAll().split('\n')) {
            if (row.startsWith("VmRSS:"))
                m.rssKiB = row.mid(6).trimmed().split(' ').first().toLongLong();
            else if (row.startsWith("Threads:"))
                m.threads = row.mid(8).trimmed().toInt();
        }
    }
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return m;
    enum class Kind { Private, Heap, File, Shared } kind = Kind::Private;
    static const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    for (const QByteArray &raw : smaps.readAll().split('\n')) {
        const QString row = QString::fromUtf8(raw);
        if (header.match(row).hasMatch()) {
            const QStringList parts = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString name = parts.size() > 5 ? parts.mid(5).join(QLatin1Char(' ')) : QString();
            if (name == QLatin1String("[heap]"))
                kind = Kind::Heap;
            else if (name.startsWith(QLatin1String("/SYSV")) || name.startsWith(QLatin1String("/dev/shm"))
                     || name.startsWith(QLatin1String("/memfd:")))
                kind = Kind::Shared;
            else if (name.startsWith(QLatin1Char('/')))
                kind = Kind::File;
            else {
                kind = Kind::Private;
                if (name.isEmpty())
                    ++m.anonMaps;
            }
            continue;
        }
        if (!row.startsWith(QLatin1String("Rss:")))
            continue;
        const qint64 kib = row.mid(4).trimmed().split(QLatin1Char(' ')).first().toLongLong();
        switch (kind) {
        case Kind::Heap:
            m.heapKiB += kib;
            m.privateKiB += kib;
            break;
        case Kind::Private:
            m.privateKiB += kib;
            break;
        case Kind::File:
            m.fileKiB += kib;
            break;
        case Kind::Shared:
            m.sharedKiB += kib;
            break;
        }
    }
    return m;
}

QString mb(qint64 kib)
{
    return QString::number(kib / 1024.0, 'f', 1);
}

QString describe(const Memory &m)
{
    return QStringLiteral("RSS %1 MB (private %2 MB, of it main heap %3 MB; mapped files %4 MB; shared %5 MB; "
                          "%6 anonymous maps, %7 threads)")
        .arg(mb(m.rssKiB), mb(m.privateKiB), mb(m.heapKiB), mb(m.fileKiB), mb(m.sharedKiB))
        .arg(m.anonMaps)
        .arg(m.threads);
}

// Until the resident size has stopped moving: the app idle after its work.
Memory settled(qint64 pid, int capMs = 30000)
{
    QElapsedTimer waited;
    waited.start();
    Memory last = memoryOf(pid);
    int still = 0;
    while (waited.elapsed() < capMs && still < 4) {
        pause(500);
        const Memory now = memoryOf(pid);
        still = std::abs(now.rssKiB - last.rssKiB) <= 256 ? still + 1 : 0;
        last = now;
    }
    return last;
}

// -- one round --------------------------------------------------------------------

struct Panel {
    QString id;
    QRect frame;
};

std::optional<Panel> openPanel(const Desktop &desktop)
{
    desktop.tray();
    // The tray's popup is a frameless window with the app's name as title.
    const std::optional<QString> id = desktop.window(QStringLiteral("Strobian"), 10000);
    if (!id)
        return std::nullopt;
    pause(300);
    return Panel{*id, desktop.geometry(*id)};
}

// Points are offsets from the top-left corner of the window's geometry as
// xdotool reports it, taken from the drawn windows at the bench's screen
// size (see --hold); each window opens centred, so they hold every round.
bool round(const Desktop &desktop, const QString &shots, int number, const QString &only)
{
    const auto wanted = [&](const char *kind) { return only.isEmpty() || only == QLatin1String(kind); };
    bool ok = true;
    const auto fail = [&](const QString &what) {
        line(QStringLiteral("  round %1: %2").arg(number).arg(what));
        ok = false;
    };
    const auto shot = [&](const QString &name) {
        if (!shots.isEmpty() && number == 1)
            desktop.shot(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    // The window of that title, once it shows; its geometry.
    const auto opened = [&](const QString &title, QString &id) -> std::optional<QRect> {
        const std::optional<QString> found = desktop.window(title);
        if (!found) {
            fail(title + QStringLiteral(" did not open"));
            return std::nullopt;
        }
        id = *found;
        pause(700);
        return desktop.geometry(id);
    };
    const auto closed = [&](const QString &id, const QString &title) {
        if (!desktop.close(id, title))
            fail(title + QStringLiteral(" did not close"));
    };
    // The panel from the tray, scrolled to its top or its bottom.
    const auto panel = [&](bool bottom) -> std::optional<QRect> {
        const std::optional<Panel> shown = openPanel(desktop);
        if (!shown) {
            fail(QStringLiteral("the panel did not open"));
            return std::nullopt;
        }
        desktop.wheel(shown->frame.x() + 165, shown->frame.y() + 300, 30, bottom);
        pause(300);
        return shown->frame;
    };
    const QString listTitle = QStringLiteral("Strobian — Entdeckte Projekte");
    const QString cockpitTitle = QStringLiteral("Re-Entry Cockpit");
    const QString knowledgeTitle = QStringLiteral("Strobian — Portfolio-Wissen");
    const QString resonanceTitle = QStringLiteral("Resonanzen");
    const QString findsTitle = QStringLiteral("Strobian — Fundstücke");
    QString id;

    // The project list, searched for the README project, whose cockpit
    // opens from its row; there the Technik tab, scrolled to the README.
    if (const std::optional<QRect> p = wanted("list") ? panel(false) : std::nullopt) {
        shot(QStringLiteral("panel"));
        desktop.click(p->x() + 86, p->y() + 242);
        if (const std::optional<QRect> list = opened(listTitle, id)) {
            const QString listId = id;
            desktop.type(kReadmeProject);
            pause(1500);
            shot(QStringLiteral("list"));
            desktop.click(list->x() + 65, list->y() + 89);
            if (const std::optional<QRect> cockpit = opened(cockpitTitle, id)) {
                desktop.click(cockpit->x() + 449, cockpit->y() + 87);
                pause(1500);
                desktop.wheel(cockpit->x() + 445, cockpit->y() + 376, 40, true);
                pause(1500);
                shot(QStringLiteral("cockpit"));
                closed(id, cockpitTitle);
            }
            closed(listId, listTitle);
        }
    }
    // The knowledge window with one tag's detail.
    if (const std::optional<QRect> p = wanted("knowledge") ? panel(false) : std::nullopt) {
        desktop.click(p->x() + 243, p->y() + 242);
        if (const std::optional<QRect> knowledge = opened(knowledgeTitle, id)) {
            pause(800);
            desktop.click(knowledge->x() + 193, knowledge->y() + 377);
            pause(1200);
            shot(QStringLiteral("knowledge"));
            closed(id, knowledgeTitle);
        }
    }
    // The resonance window: the cluster's detail and five more pages.
    if (const std::optional<QRect> p = wanted("resonance") ? panel(false) : std::nullopt) {
        desktop.click(p->x() + 165, p->y() + 274);
        if (const std::optional<QRect> resonance = opened(resonanceTitle, id)) {
            pause(2500);
            desktop.click(resonance->x() + 754, resonance->y() + 106);
            pause(1500);
            for (int page = 0; page < 5; ++page) {
                desktop.wheel(resonance->x() + 405, resonance->y() + 326, 60 + 40 * page, true);
                pause(500);
                desktop.click(resonance->x() + 82, resonance->y() + 429);
                pause(900);
            }
            shot(QStringLiteral("resonance"));
            closed(id, resonanceTitle);
        }
    }
    // The finds window, scrolled far down with the wheel.
    if (const std::optional<QRect> p = wanted("finds") ? panel(true) : std::nullopt) {
        shot(QStringLiteral("panel-bottom"));
        desktop.click(p->x() + 82, p->y() + 407);
        if (const std::optional<QRect> finds = opened(findsTitle, id)) {
            pause(800);
            desktop.wheel(finds->x() + 355, finds->y() + 400, 200, true);
            pause(1200);
            shot(QStringLiteral("finds"));
            closed(id, findsTitle);
        }
    }
    return ok;
}

int run(const QString &app, int rounds, bool hold, const QString &only)
{
    for (const char *name : {"Xvfb", "openbox", "trayer", "xdotool", "dbus-daemon", "git"}) {
        if (tool(name).isEmpty()) {
            line(QStringLiteral("bench memory: %1 is missing; nothing measured").arg(QString::fromLatin1(name)));
            return 0;
        }
    }
    if (!QFileInfo(app).isExecutable()) {
        line(QStringLiteral("bench memory: no app at %1; nothing measured").arg(app));
        return 0;
    }
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        line(QStringLiteral("bench memory: no temporary folder"));
        return 1;
    }
    // BENCH_MEMORY_HOME keeps the written portfolio for the next run.
    const QString kept = qEnvironmentVariable("BENCH_MEMORY_HOME");
    const QDir root(kept.isEmpty() ? temporary.path() : kept);
    const bool reuse = !kept.isEmpty() && QFile::exists(root.filePath(QStringLiteral("written")));
    const QString home = root.filePath(QStringLiteral("home"));
    for (const QString &dir : {home, home + QStringLiteral("/.config"), home + QStringLiteral("/.local/share/Tolvar"),
                               home + QStringLiteral("/.cache"), root.filePath(QStringLiteral("streams")),
                               home + QStringLiteral("/Projekte")})
        QDir().mkpath(dir);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    // No agent tool on the path: what is measured is the windows, not a scan.
    qputenv("PATH", "/usr/bin:/bin");

    QElapsedTimer timer;
    timer.start();
    const QString portfolio = home + QStringLiteral("/Projekte");
    if (!reuse) {
        if (!writePortfolio(portfolio, root.filePath(QStringLiteral("streams")))) {
            line(QStringLiteral("bench memory: cannot write the portfolio"));
            return 1;
        }
        if (!writeFinds(home + QStringLiteral("/.local/share/Tolvar/tolvar.db"))) {
            line(QStringLiteral("bench memory: cannot write the finds"));
            return 1;
        }
        TolvarConfig config;
        config.aiProvider = QStringLiteral("none");
        config.watchedFolders.append(WatchFolder::create(portfolio));
        config.save();
        QFile(root.filePath(QStringLiteral("written"))).open(QIODevice::WriteOnly);
    }
    line(QStringLiteral("bench memory: %1 projects (README of %2 at 1 MiB), %3 finds, written in %4 s; app %5")
             .arg(kProjects)
             .arg(kReadmeProject)
             .arg(kFinds)
             .arg(timer.elapsed() / 1000.0, 0, 'f', 1)
             .arg(app));

    Desktop desktop;
    if (!desktop.start(root.path())) {
        line(QStringLiteral("bench memory: the private desktop did not start"));
        return 1;
    }
    if (!desktop.startApp(app, root.filePath(QStringLiteral("app.log")))) {
        line(QStringLiteral("bench memory: the app did not start"));
        return 1;
    }
    const qint64 pid = desktop.appPid();
    // The records load in the background after start.
    pause(3000);
    const Memory idle = settled(pid, 60000);
    line(QStringLiteral("  plain: right after start, no window opened: ") + describe(idle));
    if (hold) {
        line(QStringLiteral("bench memory: holding; DISPLAY=%1, home %2; ends when the app is quit from its panel")
                 .arg(desktop.displayName(), home));
        while (desktop.appRunning())
            pause(1000);
        return 0;
    }
    const QString shots = qEnvironmentVariable("BENCH_MEMORY_SHOTS");
    QList<qint64> figures;
    for (int number = 1; number <= rounds + 1 && desktop.appRunning(); ++number) {
        timer.restart();
        const bool ok = round(desktop, shots, number, only);
        const Memory after = settled(pid);
        figures.append(after.rssKiB);
        line(QStringLiteral("after round %1 (%2 s%3): %4")
                 .arg(number)
                 .arg(timer.elapsed() / 1000.0, 0, 'f', 1)
                 .arg(ok ? QString() : QStringLiteral(", not every step done"))
                 .arg(describe(after)));
    }
    if (!desktop.appRunning()) {
        line(QStringLiteral("bench memory: the app ended; see %1").arg(root.filePath(QStringLiteral("app.log"))));
        return 0;
    }
    // What of it is live and what only kept by the allocator: its free
    // pages handed back from outside, through the debugger.
    if (!tool("gdb").isEmpty()) {
        QProcess gdb;
        gdb.start(tool("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                                QStringLiteral("-ex"), QStringLiteral("call (int) malloc_trim(0)")});
        if (gdb.waitForFinished(60000) && gdb.exitCode() == 0)
            line(QStringLiteral("  after the last round with the allocator's free pages handed back (malloc_trim "
                                "called from outside): ")
                 + describe(settled(pid)));
    }
    QStringList all;
    for (const qint64 kib : figures)
        all << mb(kib);
    line(QStringLiteral("  RSS after each round, MB: ") + all.join(QStringLiteral(", ")));
    line(QStringLiteral("  growth from round 1 to round %1: %2 MB; above the plain start after round 1: %3 MB")
             .arg(figures.size())
             .arg(mb(figures.last() - figures.first()), mb(figures.first() - idle.rssKiB)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvar"));
    QString tolvar = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/tolvar");
    int rounds = 20;
    bool hold = false;
    QString only;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--rounds") && i + 1 < arguments.size())
            rounds = arguments.at(++i).toInt();
        else if (arguments.at(i) == QLatin1String("--hold"))
            hold = true;
        else if (arguments.at(i) == QLatin1String("--only") && i + 1 < arguments.size())
            only = arguments.at(++i);
        else
            tolvar = arguments.at(i);
    }
    const QStringList kinds{QStringLiteral("list"), QStringLiteral("knowledge"), QStringLiteral("resonance"),
                            QStringLiteral("finds")};
    if (!only.isEmpty() && !kinds.contains(only)) {
        line(QStringLiteral("bench memory: --only takes list, knowledge, resonance or finds"));
        return 0;
    }
    return run(QFileInfo(tolvar).absoluteFilePath(), rounds, hold, only);
}

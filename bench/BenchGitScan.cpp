// One project's git scan on a long history: a generated repository of
// 200,000 commits (made once with `git fast-import` and kept in the build
// folder between runs). Prints the first scan of the project, which counts
// the commits, and the second, while HEAD stands, beside the plain way: the
// commit count alone, as `git rev-list --count HEAD` takes it. Prints one
// line per figure, judges none, and exits 0 when it ran.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Services/Core/Async.h"
#include "Services/Scanning/ProjectScanner.h"

namespace {

using namespace tolvar;

constexpr int kCommits = 200000;
constexpr int kRuns = 3;

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool runGit(const QString &dir, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess git;
    git.setWorkingDirectory(dir);
    git.start(QStringLiteral("git"), arguments);
    if (!git.waitForStarted(30000))
        return false;
    if (!input.isEmpty())
        git.write(input);
    git.closeWriteChannel();
    return git.waitForFinished(-1) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

// The fast-import stream of a straight history: each commit changes one
// small file, one second after the one before.
QByteArray history()
{
    QByteArray stream;
    stream.reserve(kCommits * 160);
    const qint64 start = 1500000000;
    for (int i = 1; i <= kCommits; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray when = QByteArray::number(start + i) + " +0000\n";
        const QByteArray message = "Schritt " + n + "\n";
        stream += "commit refs/heads/main\nmark :" + n + "\ncommitter Bench <bench@example.org> " + when;
        stream += "data " + QByteArray::number(message.size()) + "\n" + message;
        if (i > 1)
            stream += "from :" + QByteArray::number(i - 1) + "\n";
        const QByteArray content = n + "\n";
        stream += "M 644 inline stand.txt\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    return stream;
}

// The repository, made when the cache does not hold it yet.
std::optional<QString> repository()
{
    const QString cache = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-cache");
    const QString dir = cache + QStringLiteral("/history-") + QString::number(kCommits);
    if (QFile::exists(dir + QStringLiteral("/.git/made")))
        return dir;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QElapsedTimer made;
    made.start();
    if (!runGit(dir, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")})
        || !runGit(dir, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, history())
        || !runGit(dir, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("main")}))
        return std::nullopt;
    QFile mark(dir + QStringLiteral("/.git/made"));
    if (!mark.open(QIODevice::WriteOnly))
        return std::nullopt;
    line(QStringLiteral("bench git scan: made %1 commits in %2 ms (kept in %3)")
             .arg(kCommits)
             .arg(made.elapsed())
             .arg(QDir::cleanPath(cache)));
    return dir;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);

    const std::optional<QString> dir = repository();
    const std::optional<QString> git = ProjectScanner::locateGit();
    if (!dir || !git) {
        line(QStringLiteral("bench git scan: no repository or no git"));
        return 1;
    }
    const QString record = ProjectScanner::recordLocation(*dir);
    ProjectScanner scanner;
    const ProjectScanner::DiscoveredProject project{QUuid::createUuid(), QStringLiteral("history"), *dir};

    std::vector<qint64> first, second, plain;
    std::optional<qint64> counted;
    for (int run = 0; run < kRuns; ++run) {
        QFile::remove(record);
        QElapsedTimer timer;
        timer.start();
        counted = Async::runToCompletion(scanner.scanAndStamp(project, *git)).git.totalCommits;
        first.push_back(timer.elapsed());

        timer.start();
        Async::runToCompletion(scanner.scanAndStamp(project, *git));
        second.push_back(timer.elapsed());

        timer.start();
        runGit(*dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")});
        plain.push_back(timer.elapsed());
    }
    QFile::remove(record);
    line(QStringLiteral("bench git scan, %1 commits (counted %2), median of %3: first scan %4 ms, second scan "
                        "while HEAD stands %5 ms; plain rev-list --count alone %6 ms")
             .arg(kCommits)
             .arg(counted.value_or(-1))
             .arg(kRuns)
             .arg(median(first))
             .arg(median(second))
             .arg(median(plain)));
    return 0;
}

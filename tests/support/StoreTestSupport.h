/*
 * Prepares what a store works on and reads back what it did. Repositories and project records are
 * made on disk with the real git command, and watch folders are saved as settings, so a test
 * should have its temporary home in place first. Setup that fails ends the whole test program
 * through qFatal, so that no test goes on with half a repository.
 */
#pragma once

// Shared by the store tests: real git repositories in the test's own
// folders, settings with watch folders, and a recorder of status lines.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Store/TolvarStore.h"

namespace tolvar::testing {

// The -c options give this one command an author, so commits work in a home without any git
// settings.
inline void runGit(const QString &folder, const QStringList &args)
{
    QProcess git;
    QStringList full{QStringLiteral("-C"), folder, QStringLiteral("-c"), QStringLiteral("user.name=Test"),
                     QStringLiteral("-c"), QStringLiteral("user.email=test@example.org")};
    full += args;
    git.start(QStringLiteral("git"), full);
    // Waits up to 30 seconds; a git that cannot be started fails here as well.
    if (!git.waitForFinished(30000) || git.exitCode() != 0)
        qFatal("git %s failed: %s", qPrintable(args.join(QLatin1Char(' '))), git.readAllStandardError().constData());
}

inline void writeText(const QString &file, const QByteArray &content)
{
    // Creates missing parent folders, so callers can name a nested file at once.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file));
    f.write(content);
}

// A git repository with one commit.
inline QString makeRepo(const QString &path)
{
    QDir().mkpath(path);
    runGit(path, {QStringLiteral("init"), QStringLiteral("-q")});
    writeText(path + QStringLiteral("/README.md"), "# project\n");
    runGit(path, {QStringLiteral("add"), QStringLiteral("README.md")});
    runGit(path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    return path;
}

// The record is the file ".tolvar" directly in the project folder, and an earlier one is replaced.
inline void writeRecord(const QString &projectFolder, const QByteArray &json)
{
    writeText(projectFolder + QStringLiteral("/.tolvar"), json);
}

// Stores settings whose watch folders are `folders`, all enabled.
inline QList<WatchFolder> watch(const QStringList &folders)
{
    // Starts from a fresh config, so settings other than the watch folders are saved with their
    // default values. The returned entries are the ones saved, for tests that need to refer to
    // them.
    TolvarConfig config;
    for (const QString &folder : folders)
        config.watchedFolders.append(WatchFolder::create(folder));
    config.save();
    return config.watchedFolders;
}

// Every status line the store writes, in order.
class StatusRecorder
{
public:
    explicit StatusRecorder(TolvarStore &store) : m_store(store)
    {
        // The message is read at the moment of the signal, so lines written before the recorder
        // existed are missing. m_context ties the connection to the recorder: once it is
        // destroyed, the lambda can no longer run on a dead object.
        QObject::connect(&store, &TolvarStore::statusMessageChanged, &m_context,
                         [this]() { m_lines.append(m_store.statusMessage()); });
    }
    const QStringList &lines() const { return m_lines; }

private:
    TolvarStore &m_store;
    QObject m_context;
    QStringList m_lines;
};

// Keeps order and duplicates, so a test can compare the result with a plain list of names.
inline QStringList namesOf(const QList<TolvarStore::FolderCache> &folders)
{
    QStringList names;
    for (const auto &folder : folders)
        names.append(folder.displayName);
    return names;
}

inline QStringList namesOf(const QList<TolvarStore::Project> &projects)
{
    QStringList names;
    for (const auto &project : projects)
        names.append(project.name);
    return names;
}

} // namespace tolvar::testing

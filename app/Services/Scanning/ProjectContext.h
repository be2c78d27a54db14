#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace tolvar {

// The plain-text picture of one project folder that every agent prompt
// embeds: the head of the README and of the build manifest, a directory tree
// two levels deep, the last ten commits and the well-known configuration and
// CI files. Gathering writes nothing, keeps no state and never fails: what
// cannot be read is left out.
//
// Reads stay inside the project folder: a file or folder reached through a
// symbolic link that leads out of it is not read or listed, only regular
// files are opened (never blocking on a pipe or device), and no more than
// kMaxFileBytes of any one file is read.
class ProjectContext
{
public:
    std::optional<QString> readme;      // first lines of the README
    std::optional<QString> packageFile; // first lines of the build manifest
    QString sourceTree;                 // tree of depth 2, one entry per line
    QString recentGitLog;               // the last ten commits, one per line
    QMap<QString, QString> configFiles; // relative path -> first 2000 characters

    bool operator==(const ProjectContext &) const = default;

    // Collects the context of the folder at `path`. Blocks the calling thread
    // while it reads files and while `git log` runs (bounded by
    // kGitTimeoutMs); safe to run on several threads at once.
    static ProjectContext gather(const QString &path);

    // gather() on the shared thread pool, awaited from the main thread.
    static QCoro::Task<ProjectContext> gatherInBackground(QString path);

    // The headed sections joined by blank lines; when the text is longer than
    // `maxBytes` UTF-8 bytes, its first `maxBytes` characters (grapheme
    // clusters). Empty when nothing was gathered.
    QString combined(qsizetype maxBytes) const;

    // The most of one file that is ever read.
    static constexpr qint64 kMaxFileBytes = 256 * 1024;
    // How long the git log run may take before it is stopped.
    static constexpr int kGitTimeoutMs = 10000;
};

} // namespace tolvar

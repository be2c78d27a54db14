#include "Services/Scanning/ProjectContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

#include "Models/Text.h"
#include "Services/Core/Async.h"
#include "Services/Core/BoundedFile.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/ToolLocator.h"
#include "Services/Scanning/GitCommand.h"

namespace tolvar {

namespace {

const QStringList &readmeSuffixes()
{
    static const QStringList suffixes{QString(), QStringLiteral(".md"), QStringLiteral(".txt"), QStringLiteral(".rst"),
                                      QStringLiteral(".org")};
    return suffixes;
}

const QStringList &manifestNames()
{
    static const QStringList names{QStringLiteral("Package.swift"), QStringLiteral("package.json"),
                                   QStringLiteral("Cargo.toml"), QStringLiteral("go.mod"),
                                   QStringLiteral("pyproject.toml")};
    return names;
}

const QStringList &treeIgnoreSet()
{
    static const QStringList names{QStringLiteral(".build"),       QStringLiteral("node_modules"),
                                   QStringLiteral(".git"),         QStringLiteral("DerivedData"),
                                   QStringLiteral("Pods"),         QStringLiteral("__pycache__"),
                                   QStringLiteral(".venv"),        QStringLiteral("target")};
    return names;
}

const QStringList &configPaths()
{
    static const QStringList paths{
        QStringLiteral("project.yml"),        QStringLiteral(".xcodeproj/project.pbxproj"),
        QStringLiteral("Makefile"),           QStringLiteral("Dockerfile"),
        QStringLiteral("docker-compose.yml"), QStringLiteral("tsconfig.json"),
        QStringLiteral("vite.config.ts"),     QStringLiteral("next.config.js"),
        QStringLiteral("astro.config.mjs"),   QStringLiteral("tailwind.config.js"),
        QStringLiteral(".eslintrc.json"),     QStringLiteral(".prettierrc"),
        QStringLiteral("fastlane/Fastfile"),  QStringLiteral("fastlane/Appfile"),
        QStringLiteral("Podfile"),            QStringLiteral("build.gradle"),
        QStringLiteral("build.gradle.kts"),   QStringLiteral(".swiftlint.yml"),
        QStringLiteral("app.json"),           QStringLiteral("app.config.js"),
        QStringLiteral("eas.json"),           QStringLiteral(".gitlab-ci.yml"),
        QStringLiteral(".circleci/config.yml")};
    return paths;
}

const QString kWorkflowFolder = QStringLiteral(".github/workflows");

constexpr int kReadmeLines = 120;
constexpr int kManifestLines = 80;
constexpr qsizetype kHeadMaxBytes = 8000;
constexpr qsizetype kHeadMaxCharacters = 8000;
constexpr qsizetype kConfigCharacters = 2000;
constexpr int kTreeDepth = 2;
constexpr int kGitCount = 10;

// The project folder as given and as the file system resolves it; every
// read is checked against the resolved form.
struct Folder {
    QString path;
    QString canonical;

    QString join(const QString &relative) const { return path + QLatin1Char('/') + relative; }

    // Whether `candidate`, with all symbolic links resolved, still lies in
    // the project folder. A path that does not resolve is not inside.
    bool contains(const QString &candidate) const
    {
        if (canonical.isEmpty())
            return false;
        const QString resolved = QFileInfo(candidate).canonicalFilePath();
        if (resolved.isEmpty())
            return false;
        if (resolved == canonical)
            return true;
        const QString base = canonical.endsWith(QLatin1Char('/')) ? canonical : canonical + QLatin1Char('/');
        return resolved.startsWith(base);
    }
};

// Drops a UTF-8 sequence that the size cap cut in two, so a capped read of
// valid text still decodes.
void dropCutSequence(QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte: keep looking for the lead
        const int expected = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
        if (back < expected)
            bytes.truncate(size - back);
        return;
    }
}

// A regular file inside the project, read up to kMaxFileBytes and decoded
// strictly as UTF-8; anything else (a folder, a device, a link leading out,
// unreadable or invalid bytes) is absent.
std::optional<QString> readText(const Folder &folder, const QString &path)
{
    if (!folder.contains(path))
        return std::nullopt;
    // The resolved path holds no link any more; the open follows none, does
    // not block on a pipe or device swapped in since, and the descriptor it
    // gives is judged and read.
    const BoundedFile::Result file = BoundedFile::read(QFileInfo(path).canonicalFilePath(),
                                                       ProjectContext::kMaxFileBytes, BoundedFile::Overflow::Prefix);
    if (!file.isRead())
        return std::nullopt;
    QByteArray bytes = file.bytes;
    if (file.cut)
        dropCutSequence(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The first README candidate that exists (file or folder, links followed).
// Only that one is used, even when it cannot be read. Names match without
// regard to case, as the cockpit finds "Readme.md" and "readme.md": the
// candidates keep their order, and among entries that differ only in case
// the candidate's own spelling goes first, then the others in code-point
// order ("README.MD" before "Readme.md" before "readme.md").
std::optional<QString> findFile(const QString &name, const Folder &folder)
{
    QStringList entries = QDir(folder.path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                                          | QDir::NoDotAndDotDot,
                                                      QDir::Unsorted);
    std::sort(entries.begin(), entries.end());
    for (const QString &suffix : readmeSuffixes()) {
        const QString wanted = name + suffix;
        QStringList spellings{wanted};
        for (const QString &entry : std::as_const(entries)) {
            if (entry != wanted && entry.compare(wanted, Qt::CaseInsensitive) == 0)
                spellings << entry;
        }
        for (const QString &spelling : std::as_const(spellings)) {
            const QString candidate = folder.join(spelling);
            if (QFileInfo::exists(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QString> findAnyFile(const QStringList &names, const Folder &folder)
{
    for (const QString &name : names) {
        const QString candidate = folder.join(name);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// The first `max` lines (split at line feeds only: a carriage return and a
// line feed together are one character that ends no line), cut to 8000
// characters when they hold more than 8000 bytes.
std::optional<QString> readFirstLines(const Folder &folder, const std::optional<QString> &location, int max)
{
    if (!location)
        return std::nullopt;
    const std::optional<QString> text = readText(folder, *location);
    if (!text)
        return std::nullopt;
    qsizetype end = text->size();
    int lines = 1;
    for (qsizetype i = 0; i < text->size(); ++i) {
        if (text->at(i) != QLatin1Char('\n') || (i > 0 && text->at(i - 1) == QLatin1Char('\r')))
            continue;
        if (lines == max) {
            end = i;
            break;
        }
        ++lines;
    }
    QString head = max <= 0 ? QString() : text->left(end);
    if (head.toUtf8().size() > kHeadMaxBytes)
        head = Text::graphemePrefix(head, kHeadMaxCharacters);
    return head;
}

void buildTree(const Folder &folder, const QString &at, const QString &prefix, int depth, const QStringList &ignore,
               QString &result)
{
    if (depth <= 0)
        return;
    // No QDir::Hidden: names that begin with "." stay out. QDir::System keeps
    // dangling links, sockets and pipes, which are still entries of the folder.
    QDirIterator it(at, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QStringList names;
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (!ignore.contains(name))
            names << name;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        result += prefix;
        result += last ? QStringLiteral("└── ") : QStringLiteral("├── ");
        result += names.at(i);
        result += QLatin1Char('\n');
        const QString child = at + QLatin1Char('/') + names.at(i);
        if (QFileInfo(child).isDir() && folder.contains(child))
            buildTree(folder, child, prefix + (last ? QStringLiteral("    ") : QStringLiteral("│   ")), depth - 1,
                      ignore, result);
    }
}

// `git log --oneline -n COUNT` in the folder, git started directly (found
// on the search path as the shell finds it). A git that hangs (a lock, a
// network file system) is stopped after kGitTimeoutMs and counts as no
// output. Blocks the calling thread, a pool thread.
QString gitLog(const Folder &folder, int count)
{
    const std::optional<QString> git = ToolLocator::onSearchPath(QStringLiteral("git"));
    if (!git)
        return QString();
    try {
        const Subprocess::Result result = GitCommand::read(
            *git, folder.path, {QStringLiteral("log"), QStringLiteral("--oneline"), QStringLiteral("-n"), QString::number(count)},
            ProjectContext::kGitTimeoutMs);
        return Text::trimmed(result.stdout); // empty after a time-out

    } catch (const Subprocess::LaunchError &) {
        return QString();
    }
}

QMap<QString, QString> gatherConfigFiles(const Folder &folder)
{
    QMap<QString, QString> files;
    for (const QString &relative : configPaths()) {
        if (const auto text = readText(folder, folder.join(relative)))
            files.insert(relative, Text::graphemePrefix(*text, kConfigCharacters));
    }
    const QString workflows = folder.join(kWorkflowFolder);
    if (!QFileInfo(workflows).isDir() || !folder.contains(workflows))
        return files;
    QDirIterator it(workflows, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        const QString suffix = QFileInfo(name).suffix();
        if (suffix != QLatin1String("yml") && suffix != QLatin1String("yaml"))
            continue;
        if (const auto text = readText(folder, workflows + QLatin1Char('/') + name))
            files.insert(kWorkflowFolder + QLatin1Char('/') + name, Text::graphemePrefix(*text, kConfigCharacters));
    }
    return files;
}

// Unicode code-point order (QString's own order compares UTF-16 units,
// which puts characters beyond the Basic Multilingual Plane too early).
bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

ProjectContext ProjectContext::gather(const QString &path)
{
    Folder folder{path, QFileInfo(path).canonicalFilePath()};
    ProjectContext context;
    context.readme = readFirstLines(folder, findFile(QStringLiteral("README"), folder), kReadmeLines);
    context.packageFile = readFirstLines(folder, findAnyFile(manifestNames(), folder), kManifestLines);
    if (folder.contains(path))
        buildTree(folder, path, QString(), kTreeDepth, treeIgnoreSet(), context.sourceTree);
    context.recentGitLog = gitLog(folder, kGitCount);
    context.configFiles = gatherConfigFiles(folder);
    return context;
}

QCoro::Task<ProjectContext> ProjectContext::gatherInBackground(QString path)
{
    // The future is a named local: GCC 12 mishandles temporaries that live
    // across a suspension inside one co_await expression.
    QFuture<ProjectContext> work = Async::inBackground([path]() { return gather(path); });
    ProjectContext context = co_await work;
    co_return context;
}

QString ProjectContext::combined(qsizetype maxBytes) const
{
    QStringList parts;
    if (readme && !readme->isEmpty())
        parts << QStringLiteral("## README\n") + *readme;
    if (packageFile && !packageFile->isEmpty())
        parts << QStringLiteral("## Build Config\n") + *packageFile;
    if (!sourceTree.isEmpty())
        parts << QStringLiteral("## Verzeichnisse (Tiefe 2)\n") + sourceTree;
    if (!recentGitLog.isEmpty())
        parts << QStringLiteral("## Letzte Commits\n") + recentGitLog;
    if (!configFiles.isEmpty()) {
        parts << QStringLiteral("## Konfigurationsdateien");
        QStringList keys = configFiles.keys();
        std::sort(keys.begin(), keys.end(), codePointLess);
        for (const QString &key : keys)
            parts << QStringLiteral("### ") + key + QLatin1Char('\n')
                         + Text::graphemePrefix(configFiles.value(key), kConfigCharacters);
    }
    const QString text = parts.join(QStringLiteral("\n\n"));
    if (text.toUtf8().size() > maxBytes)
        return Text::graphemePrefix(text, maxBytes);
    return text;
}

} // namespace tolvar

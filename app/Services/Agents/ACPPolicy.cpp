#include "Services/Agents/ACPPolicy.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include "Models/Text.h"
#include "Services/Core/BoundedFile.h"
#include "Services/Core/TolvarLogger.h"


namespace tolvar::ACPPolicy {

using namespace Qt::StringLiterals;

namespace {

QJsonObject errorMember(int code, const QString &message)
{
    return QJsonObject{{u"error"_s, QJsonObject{{u"code"_s, code}, {u"message"_s, message}}}};
}

QJsonObject outcome(QJsonObject value)
{
    return QJsonObject{{u"result"_s, QJsonObject{{u"outcome"_s, value}}}};
}

// The most of a ".git" file that is read: a path and a line feed.
constexpr qint64 kGitPointerBytes = 4096;

// `path` (relative, or absolute inside `root`) as the cleaned path beneath
// `root` that the read opens; none when it names nothing beneath it, which
// the read refuses anyway.
std::optional<QString> pathBeneath(const QString &root, const QString &path)
{
    QString inside = path;
    if (QDir::isAbsolutePath(path)) {
        const QString base = root.endsWith(u'/') ? root : root + u'/';
        if (!path.startsWith(base))
            return std::nullopt;
        inside = path.mid(base.size());
    }
    inside = QDir::cleanPath(inside);
    if (inside.isEmpty() || inside == "."_L1 || inside == ".."_L1 || inside.startsWith("../"_L1)
        || QDir::isAbsolutePath(inside))
        return std::nullopt;
    return inside;
}

// The first line of a small regular file, trimmed; none when it cannot be
// read as such.
std::optional<QString> firstLine(const QString &path)
{
    const BoundedFile::Result file = BoundedFile::read(path, kGitPointerBytes);
    if (!file.isRead())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(file.bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text.section(u'\n', 0, 0).trimmed();
}

// The folder `named` (counted from `base` when relative), with every link
// resolved; none when no folder is there.
std::optional<QString> realFolder(const QString &base, const QString &named)
{
    if (named.isEmpty())
        return std::nullopt;
    const QFileInfo info(QDir(base).absoluteFilePath(named));
    if (!info.isDir())
        return std::nullopt;
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? std::nullopt : std::optional<QString>(real);
}

// Whether the cleaned `inside` lies in the folder `folder`, both relative
// to the same root ("" is the root itself).
bool liesIn(const QString &inside, const QString &folder)
{
    return folder.isEmpty() || inside == folder || inside.startsWith(folder + u'/');
}

// The folder inside `root` that holds the git data of the repository
// there, relative to `root` ("" for the root itself), when its ".git" is a
// link or a "gitdir:" file leading to it. A plain ".git" folder gives none:
// its name alone keeps it unread.
std::optional<QString> gitFolderElsewhere(const QString &root)
{
    const QString dotGit = root + "/.git"_L1;
    const QFileInfo entry(dotGit);
    std::optional<QString> gitDir;
    if (entry.isSymLink())
        gitDir = realFolder(root, dotGit);
    else if (entry.isFile()) {
        // A linked work tree, a submodule or --separate-git-dir.
        const std::optional<QString> line = firstLine(dotGit);
        if (line && line->startsWith("gitdir:"_L1))
            gitDir = realFolder(root, line->mid(7).trimmed());
    }
    if (!gitDir)
        return std::nullopt;
    const QString &folder = *gitDir;
    const QString base = root.endsWith(u'/') ? root : root + u'/';
    if (folder == root || base.startsWith(folder + u'/'))
        return QString(); // the root lies in the git folder itself
    if (folder.startsWith(base))
        return folder.mid(base.size());
    return std::nullopt; // outside: the read cannot reach it anyway
}

} // namespace

QSet<QString> grantedKinds(ToolAccess access)
{
    QSet<QString> kinds{QStringLiteral("read"), QStringLiteral("search"), QStringLiteral("fetch")};
    if (access == ToolAccess::Execute)
        kinds.insert(QStringLiteral("execute"));
    return kinds;
}

std::optional<QString> readTextFile(const QString &root, const QString &path, qint64 maxBytes)
{
    if (root.isEmpty() || path.isEmpty())
        return std::nullopt;
    // No link is followed below, so the cleaned path is where the file
    // really lies: a path through "..", or a link into the git folder, is
    // judged by the place it reaches or refused at the open.
    if (const std::optional<QString> inside = pathBeneath(root, path)) {
        if (inside->split(u'/').contains(".git"_L1))
            return std::nullopt;
        const std::optional<QString> gitFolder = gitFolderElsewhere(root);
        if (gitFolder && liesIn(*inside, *gitFolder))
            return std::nullopt;
    }
    // One open below the session folder that follows no link at all: an
    // agent that swaps a folder for a link while the read runs cannot steer
    // it outside, as it could between a check by name and a second open.
    const BoundedFile::Result file = BoundedFile::readBeneath(root, path, maxBytes);
    if (!file.isRead())
        return std::nullopt;
    const QByteArray &bytes = file.bytes;

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString jsonText(const QJsonValue &value)
{
    if (value.isUndefined())
        return QString();
    if (value.isString())
        return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

bool looksReject(const QJsonObject &option)
{
    const QString joined = (jsonText(option.value(QLatin1String("name"))) + QLatin1Char(' ')
                            + jsonText(option.value(QLatin1String("kind"))) + QLatin1Char(' ')
                            + jsonText(option.value(QLatin1String("optionId"))))
                               .toLower();
    return joined.contains(QLatin1String("reject")) || joined.contains(QLatin1String("deny"))
           || joined.contains(QLatin1String("ablehn"));
}

QString toolKind(const QJsonObject &params)
{
    const QJsonValue kind = params.value(QLatin1String("toolCall")).toObject().value(QLatin1String("kind"));
    return kind.isString() ? kind.toString() : QString();
}

std::optional<QJsonObject> choosePermission(const QJsonObject &params, const QSet<QString> &kinds)
{
    if (!kinds.contains(toolKind(params)))
        return std::nullopt;
    const QJsonValue optionsValue = params.value(QLatin1String("options"));
    if (!optionsValue.isArray())
        return std::nullopt;
    QList<QJsonObject> options;
    for (const QJsonValue &option : optionsValue.toArray()) {
        if (!option.isObject())
            return std::nullopt; // not an array of objects: no options at all
        options.append(option.toObject());
    }

    const auto kindOf = [](const QJsonObject &option) { return option.value(QLatin1String("kind")).toString(); };
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QJsonObject &first = options.at(i);
        if (looksReject(first))
            continue;
        if (!first.contains(QLatin1String("optionId")))
            return std::nullopt;
        if (kindOf(first) == QLatin1String("allow_always")) {
            for (qsizetype j = i + 1; j < options.size(); ++j) {
                const QJsonObject &later = options.at(j);
                if (!looksReject(later) && kindOf(later) == QLatin1String("allow_once")
                    && later.contains(QLatin1String("optionId")))
                    return later;
            }
        }
        return first;
    }
    return std::nullopt;
}

QJsonObject fileReadReply(const QString &root, const QJsonObject &params, qint64 maxBytes)
{
    const QJsonValue path = params.value("path"_L1);
    if (path.isString()) {
        if (const auto text = readTextFile(root, path.toString(), maxBytes))
            return QJsonObject{{u"result"_s, QJsonObject{{u"content"_s, *text}}}};
    }
    TolvarLogger::debug(u"ACP: Datei nicht freigegeben: "_s + jsonText(path));
    return errorMember(-32602, u"unreadable"_s);
}

QJsonObject permissionReply(const QJsonObject &params, ToolAccess access)
{
    // The kind and the tool's name only: the full parameters carry whole
    // commands, file contents and whatever the agent saw.
    const QJsonValue title = params.value("toolCall"_L1).toObject().value("title"_L1);
    const QString tool = title.isString() ? Text::graphemePrefix(title.toString(), 80) : QString();
    TolvarLogger::debug(u"ACP permission params: kind '"_s + toolKind(params) + u"', tool '"_s + tool + u"'"_s);
    const QSet<QString> kinds = grantedKinds(access);
    if (const auto option = choosePermission(params, kinds)) {
        const QJsonValue label = option->contains("name"_L1) ? option->value("name"_L1) : option->value("optionId"_L1);
        TolvarLogger::debug(u"ACP permission: approve "_s + jsonText(label));
        return outcome(QJsonObject{{u"outcome"_s, u"selected"_s}, {u"optionId"_s, option->value("optionId"_L1)}});
    }
    const QString kind = toolKind(params);
    if (!kinds.contains(kind))
        TolvarLogger::debug(u"ACP permission: Werkzeugart '"_s + kind + u"' nicht freigegeben"_s);
    TolvarLogger::debug(u"ACP permission: rejected"_s);
    return outcome(QJsonObject{{u"outcome"_s, u"rejected"_s}});
}

QJsonObject refusalReply()
{
    return errorMember(-32601, u"denied by Strobian (read-only ACP policy)"_s);
}

} // namespace tolvar::ACPPolicy

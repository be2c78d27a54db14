#include "Services/Agents/ACPPolicy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include "Services/Core/TolvarLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const QString candidate = QDir::isAbsolutePath(path) ? path : QDir(root).filePath(path);
    // The canonical path has every link resolved, so a link inside the
    // folder that points elsewhere is judged by where it points.
    const QString real = QFileInfo(candidate).canonicalFilePath();
    if (real.isEmpty())
        return std::nullopt;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!real.startsWith(prefix))
        return std::nullopt;

    // O_NONBLOCK keeps a FIFO from blocking the open; fstat on the open
    // descriptor then judges the very file that would be read.
    const int fd = ::open(QFile::encodeName(real).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // The file may have grown since fstat: read one byte past the limit.
    QByteArray bytes;
    while (bytes.size() <= maxBytes) {
        const QByteArray part = file.read(maxBytes + 1 - bytes.size());
        if (part.isEmpty())
            break;
        bytes += part;
    }
    if (file.error() != QFileDevice::NoError || bytes.size() > maxBytes)
        return std::nullopt;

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
    TolvarLogger::debug(u"ACP permission params: "_s + jsonText(params));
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

/*
 * Sorts an address into local or production by its text alone, without a name lookup. derive takes
 * the host from hostOf and tests it against fixed names and number ranges; what matches none of
 * them is production. rawValue and environmentFrom turn the result into text and back.
 */
#include "Core/Environment.h"

#include <QRegularExpression>

namespace vnk {

QString rawValue(VNKEnvironment value)
{
    return value == VNKEnvironment::Local ? QStringLiteral("local") : QStringLiteral("prod");
}

// Matches exactly and by case, so "Local" gives nothing rather than a default.
std::optional<VNKEnvironment> environmentFrom(const QString &text)
{
    if (text == QLatin1String("local"))
        return VNKEnvironment::Local;
    if (text == QLatin1String("prod"))
        return VNKEnvironment::Prod;
    return std::nullopt;
}

QString Environment::hostOf(const QString &urlText)
{
    const qsizetype scheme = urlText.indexOf(QStringLiteral("://"));
    // A text without a scheme has no host here: "localhost:8080" gives an empty text, and derive
    // then answers Prod.
    if (scheme <= 0)
        return QString();
    QString authority = urlText.mid(scheme + 3);
    // The path is cut off before the search for '@', which may occur there too: "nas.lan/a@b"
    // would otherwise give "b".
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    // A bracketed host has colons of its own, so it ends at the bracket and not at the last colon;
    // a port after it falls away.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        return (close < 0 ? authority : authority.left(close + 1)).toLower();
    }
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        authority.truncate(colon);
    return authority.toLower();
}

VNKEnvironment Environment::derive(const QString &urlText)
{
    const QString host = hostOf(urlText);
    if (host.isEmpty())
        return VNKEnvironment::Prod;
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".local")) || host.endsWith(QLatin1String(".lan"))
        || host.startsWith(QLatin1String("127.")) || host.startsWith(QLatin1String("10.")) || host.startsWith(QLatin1String("192.168.")))
        return VNKEnvironment::Local;
    // Only a second part from 16 to 31 counts: 172.20 is local, 172.32 is not. The pattern is
    // there because toLongLong alone would accept surrounding spaces; ok is false for a number too
    // large to hold.
    if (host.startsWith(QLatin1String("172."))) {
        const QStringList pieces = host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
        if (pieces.size() >= 2 && whole.match(pieces.at(1)).hasMatch()) {
            bool ok = false;
            const qlonglong second = pieces.at(1).toLongLong(&ok);
            if (ok && second >= 16 && second <= 31)
                return VNKEnvironment::Local;
        }
    }
    return VNKEnvironment::Prod;
}

} // namespace vnk

#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace halvik {

// The kit's error type: every failure the kit reports carries a
// description text; what() gives it as UTF-8.
class KitError : public std::exception
{
public:
    explicit KitError(QString description) : m_description(std::move(description)), m_what(m_description.toUtf8()) {}
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// A record that does not decode: the kind of fault ("missing key", "null
// value", "wrong value form", "unknown vocabulary text", "not JSON") and
// where it is ("changes[1].operation").
class DecodeError : public KitError
{
public:
    DecodeError(QString kind, QString path)
        : KitError(path.isEmpty() ? QStringLiteral("Could not decode record: ") + kind
                                  : QStringLiteral("Could not decode record: ") + kind + QStringLiteral(" at ") + path),
          m_kind(std::move(kind)), m_path(std::move(path))
    {
    }
    const QString &kind() const noexcept { return m_kind; }
    const QString &path() const noexcept { return m_path; }

private:
    QString m_kind;
    QString m_path;
};

} // namespace halvik

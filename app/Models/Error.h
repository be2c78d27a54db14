#pragma once

#include <QString>
#include <exception>

namespace tolvar {

// Operations that "fail with" a typed error throw a subclass of Error; a
// co_await on the operation's task rethrows it in the caller. Outcomes that
// are merely "no result" are std::optional instead.
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text of any caught exception: an Error's message, else what().
inline QString errorText(const std::exception &error)
{
    if (const auto *typed = dynamic_cast<const Error *>(&error))
        return typed->message();
    return QString::fromUtf8(error.what());
}

} // namespace tolvar

#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "Models/Error.h"

// Runs one outside program to completion: argv only, never a shell.
namespace tolvar::Subprocess {

// How a child's bytes become text. Strict: output that is not valid UTF-8
// becomes the empty text. Lenient: valid UTF-8 is read as such and every
// other byte as the Latin-1 character of its value, so nothing is lost (for
// tools such as git that print stored bytes as they are).
enum class Decoding { Strict, Lenient };

struct Result {
    QString stdout; // standard output, decoded as the run asked (strictly by default)
    QString stderr; // standard error, decoded the same way
    int status = 0; // exit code, or the signal number when a signal ended the child
    bool outputCut = false; // a stream passed the run's output limit: the child was killed, both texts are empty
    bool operator==(const Result &) const = default;
};

// The child could not be started; `message()` is the platform's reason.
class LaunchError : public Error
{
public:
    using Error::Error;
};

// Grace period between the terminate and the kill signal at a time-out.
inline constexpr int kKillGraceSeconds = 5;

// Starts `executable` (a path, used unchanged) with `arguments`, in `cwd`
// when given and not empty, and suspends the caller until the child has
// ended and both pipes are drained. With `timeoutSeconds`, a child still
// running then gets SIGTERM, and SIGKILL kKillGraceSeconds later if it is
// still alive; callers read status 15 or 9 as a time-out. A non-zero status
// is not an error. With `maxOutputBytes`, a child that writes more than that
// to either stream is killed at once and the result says `outputCut`.
// Throws LaunchError when the start fails.
QCoro::Task<Result> run(QString executable, QStringList arguments, std::optional<QString> cwd = std::nullopt,
                        std::optional<int> timeoutSeconds = std::nullopt,
                        std::optional<qint64> maxOutputBytes = std::nullopt);

// The same without a time limit, blocking the calling thread: for work
// already running on a pool thread, such as the many short git children of
// a portfolio scan. The child is started with posix_spawn (no copy of this
// process's memory), stdin reads /dev/null, and both pipes are drained
// together. With `timeoutMs`, a child still running then gets SIGTERM and
// SIGKILL kKillGraceSeconds later, as run() does; its output is dropped and
// the status is the signal's number. Throws LaunchError when the start fails.
Result runBlocking(const QString &executable, const QStringList &arguments,
                   std::optional<int> timeoutMs = std::nullopt, Decoding decoding = Decoding::Strict);

// Whether a status is what a time-out leaves behind.
inline bool isTimeoutStatus(int status)
{
    return status == 15 || status == 9;
}

// Strict UTF-8: bytes that are not valid UTF-8 become the empty text.
QString decodeStrictUtf8(const QByteArray &bytes);

// Lenient UTF-8: each well-formed UTF-8 sequence gives its character, each
// byte outside one gives the Latin-1 character of the same value. A line of
// Latin-1 text thus reads as written, beside UTF-8 text on the same line.
QString decodeLenientUtf8(const QByteArray &bytes);

} // namespace tolvar::Subprocess

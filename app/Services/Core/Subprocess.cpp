/*
 * Runs child programs and gathers their output, as a coroutine over QProcess in run and on the
 * calling thread with posix_spawn and poll in runBlocking. Both throw LaunchError when the child
 * cannot be started, and both answer a timeout with SIGTERM, then SIGKILL after kKillGraceSeconds.
 * In run, the signal handlers set one shared event, and the result is built after the coroutine
 * resumes from it. After a timeout run still returns the output it has, while runBlocking returns
 * none. run decodes strictly; runBlocking lets the caller choose.
 */
#include "Services/Core/Subprocess.h"

#include "Services/Core/Async.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <memory>
#include <vector>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tolvar::Subprocess {

// One malformed sequence makes the whole text a null QString, so the caller cannot tell it from
// empty output by isEmpty alone. ConvertInitialBom keeps a leading byte order mark in the text
// instead of dropping it.
QString decodeStrictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QString();
    return text;
}

// Loses no input: a byte that does not begin a valid sequence becomes one Latin-1 character, and
// decoding tries again at the very next byte.
QString decodeLenientUtf8(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QString text;
    text.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++i;
            continue;
        }
        // The length a lead byte announces and the smallest value its
        // sequence may hold (shorter forms of a value are not UTF-8).
        int length = 0;
        char32_t value = 0;
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
            smallest = 0x10000;
        }
        // A stray continuation byte leaves length at 0, and a sequence cut off by the end of the
        // input fails the size test, so the loop below cannot read past the data.
        bool wellFormed = length > 0 && i + length <= size;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        for (int k = 1; wellFormed && k < length; ++k) {
            const unsigned char next = data[i + k];
            if ((next & 0xC0) != 0x80)
                wellFormed = false;
            else
                value = (value << 6) | (next & 0x3F);
        }
        // C0 80 yields 0, below the smallest value 0x80 for two bytes, so it comes out as two
        // Latin-1 characters. Surrogate values are refused because UTF-8 may not encode them.
        wellFormed = wellFormed && value >= smallest && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        if (!wellFormed) {
            text.append(QChar(lead)); // Latin-1: the byte's own value
            ++i;
            continue;
        }
        // Values above 0xFFFF take two UTF-16 units.
        if (QChar::requiresSurrogates(value)) {
            text.append(QChar(QChar::highSurrogate(value)));
            text.append(QChar(QChar::lowSurrogate(value)));
        } else {
            text.append(QChar(char16_t(value)));
        }
        i += length;
    }
    return text;
}

namespace {

QString decode(const QByteArray &bytes, Decoding decoding)
{
    return decoding == Decoding::Lenient ? decodeLenientUtf8(bytes) : decodeStrictUtf8(bytes);
}

} // namespace

// The parameters are taken by value, so the coroutine frame owns them across the co_await;
// maxOutputBytes is still read after it.
QCoro::Task<Result> run(QString executable, QStringList arguments, std::optional<QString> cwd,
                        std::optional<int> timeoutSeconds, std::optional<qint64> maxOutputBytes)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(executable);
    process->setArguments(arguments);
    if (cwd && !cwd->isEmpty())
        process->setWorkingDirectory(*cwd);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);

    // QProcess drains both pipes into its own buffers from the event loop,
    // so a child that floods one stream never blocks on a full pipe.
    auto ended = std::make_shared<Async::Event>();
    // QProcess emits no finished signal for a child that never started, so the error handler must
    // set the event too, or the wait below would not end.
    auto failedToStart = std::make_shared<bool>(false);
    QObject::connect(process.get(), &QProcess::finished, process.get(), [ended] { ended->set(); });
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                     [ended, failedToStart](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             *failedToStart = true;
                             ended->set();
                         }
                     });

    QTimer terminateTimer;
    QTimer killTimer;
    terminateTimer.setSingleShot(true);
    killTimer.setSingleShot(true);
    QProcess *raw = process.get();
    // killTimer is captured by reference, which holds because it lives in the coroutine frame
    // together with terminateTimer.
    QObject::connect(&terminateTimer, &QTimer::timeout, raw, [raw, &killTimer] {
        if (raw->state() != QProcess::NotRunning) {
            raw->terminate();
            killTimer.start(kKillGraceSeconds * 1000);
        }
    });
    QObject::connect(&killTimer, &QTimer::timeout, raw, [raw] {
        if (raw->state() != QProcess::NotRunning)
            raw->kill();
    });

    // With a limit the streams are collected as they come, so a child that
    // writes without end is stopped before it takes all memory.
    auto collectedOut = std::make_shared<QByteArray>();
    auto collectedErr = std::make_shared<QByteArray>();
    auto cut = std::make_shared<bool>(false);
    if (maxOutputBytes) {
        const qint64 limit = *maxOutputBytes;
        const auto collect = [raw, collectedOut, collectedErr, cut, limit] {
            collectedOut->append(raw->readAllStandardOutput());
            collectedErr->append(raw->readAllStandardError());
            // The limit applies to each stream alone, not to their sum. The kill leads to the
            // finished signal, which ends the wait.
            if (!*cut && (collectedOut->size() > limit || collectedErr->size() > limit)) {
                *cut = true;
                collectedOut->clear();
                collectedErr->clear();
                raw->kill();
            }
        };
        QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, collect);
        QObject::connect(raw, &QProcess::readyReadStandardError, raw, collect);
    }

    // Started only after every handler is connected, because a failure may be reported from within
    // start itself.
    process->start();
    // A negative timeout counts as 0, which fires on the next pass of the event loop.
    if (timeoutSeconds && !*failedToStart)
        terminateTimer.start(std::max(0, *timeoutSeconds) * 1000);

    co_await ended->wait();
    terminateTimer.stop();
    killTimer.stop();

    if (*failedToStart)
        throw LaunchError(process->errorString());

    Result result;
    if (*cut) {
        result.outputCut = true;
    } else {
        // Takes what no handler has collected: the whole output when there is no limit, otherwise
        // a last remainder, which is why the limit is checked once more.
        collectedOut->append(process->readAllStandardOutput());
        collectedErr->append(process->readAllStandardError());
        if (maxOutputBytes && (collectedOut->size() > *maxOutputBytes || collectedErr->size() > *maxOutputBytes)) {
            result.outputCut = true;
        } else {
            result.stdout = decodeStrictUtf8(*collectedOut);
            result.stderr = decodeStrictUtf8(*collectedErr);
        }
    }
    // For a child ended by a signal, Qt reports the signal number as the
    // exit code (15 after SIGTERM, 9 after SIGKILL).
    result.status = process->exitCode();
    co_return result;
}

namespace {

// Closes a descriptor once, at the end of its scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        // Lets runBlocking close a write end early without the destructor closing the same number
        // again.
        fd = -1;
    }
};

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Result runBlocking(const QString &executable, const QStringList &arguments, std::optional<int> timeoutMs,
                   Decoding decoding)
{
    // Held by scope, so each throw below also closes the pipe ends opened so far.
    Descriptor outRead, outWrite, errRead, errWrite;
    int pipes[2];
    // O_CLOEXEC drops the original pipe ends in the child at exec; the copies made by dup2 do not
    // inherit the flag and stay open as its output streams.
    if (::pipe2(pipes, O_CLOEXEC) != 0)
        throw LaunchError(systemReason(errno));
    outRead.fd = pipes[0];
    outWrite.fd = pipes[1];
    if (::pipe2(pipes, O_CLOEXEC) != 0)
        throw LaunchError(systemReason(errno));
    errRead.fd = pipes[0];
    errWrite.fd = pipes[1];

    const QByteArray program = QFile::encodeName(executable);
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(arguments.size()));
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    // argv only points into program and encoded, so both must stay unchanged until posix_spawn has
    // returned.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its standard input meets the end of file at once instead of waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
    pid_t pid = -1;
    // The program path is used as given, without a search of PATH. Failures come back as the
    // return value, not through errno.
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw LaunchError(systemReason(spawned));
    // While this process held a write end, the reads would never report the end of the stream,
    // even after the child had exited.
    outWrite.close();
    errWrite.close();

    QByteArray out;
    QByteArray err;
    // Both pipes are watched together, so a child that fills one while the other is silent does
    // not block.
    pollfd watched[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
    int open = 2;
    char buffer[16384];
    // One deadline spans the whole loop, not each poll; 0 or a negative value times out before the
    // first poll.
    QDeadlineTimer deadline = timeoutMs ? QDeadlineTimer(std::max(0, *timeoutMs)) : QDeadlineTimer::Forever;
    bool timedOut = false;
    while (open > 0) {
        const qint64 left = deadline.remainingTime(); // -1: no limit
        if (left == 0) {
            timedOut = true;
            break;
        }
        // The cap keeps the value within int; a longer wait simply goes round the loop again.
        if (::poll(watched, 2, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30))) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (pollfd &entry : watched) {
            // Any event leads to a read, a hang-up included, so data left in the pipe is taken
            // before read returns 0.
            if (entry.fd < 0 || entry.revents == 0)
                continue;
            const ssize_t n = ::read(entry.fd, buffer, sizeof buffer);
            if (n > 0) {
                (entry.fd == outRead.fd ? out : err).append(buffer, qsizetype(n));
            } else if (n == 0 || errno != EINTR) {
                entry.fd = -1; // poll skips negative descriptors
                --open;
            }
        }
    }
    int status = 0;
    if (timedOut) {
        ::kill(pid, SIGTERM);
        const QDeadlineTimer grace(kKillGraceSeconds * 1000);
        pid_t ended = 0;
        // WNOHANG returns 0 while the child still runs, so this checks about every 10 ms and stops
        // early once the child has been reaped.
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && !grace.hasExpired())
            ::usleep(10000);
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so a blocking wait is used here; it also reaps
            // the child, which would otherwise stay a zombie.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        out.clear();
        err.clear();
    } else {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    Result result;
    result.stdout = decode(out, decoding);
    result.stderr = decode(err, decoding);
    // As QProcess reports it: the signal number for a child a signal ended.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : status;
    return result;
}

} // namespace tolvar::Subprocess

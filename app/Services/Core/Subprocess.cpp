#include "Services/Core/Subprocess.h"

#include "Services/Core/Async.h"

#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace tolvar::Subprocess {

QString decodeStrictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QString();
    return text;
}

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

    process->start();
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

} // namespace tolvar::Subprocess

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
                        std::optional<int> timeoutSeconds)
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

    process->start();
    if (timeoutSeconds && !*failedToStart)
        terminateTimer.start(std::max(0, *timeoutSeconds) * 1000);

    co_await ended->wait();
    terminateTimer.stop();
    killTimer.stop();

    if (*failedToStart)
        throw LaunchError(process->errorString());

    Result result;
    result.stdout = decodeStrictUtf8(process->readAllStandardOutput());
    result.stderr = decodeStrictUtf8(process->readAllStandardError());
    // For a child ended by a signal, Qt reports the signal number as the
    // exit code (15 after SIGTERM, 9 after SIGKILL).
    result.status = process->exitCode();
    co_return result;
}

} // namespace tolvar::Subprocess

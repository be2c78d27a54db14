#include "Reporting/BugReportService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include "Core/BoundedReply.h"
#include "Core/Dates.h"
#include "Core/KitFile.h"
#include "Core/Text.h"
#include "Logging/ErrorFileLogger.h"
#include "Logging/LogSink.h"

#include <cerrno>
#include <cstdio>

namespace halvik {

namespace {

constexpr int uploadTimeoutMs = 10000;
constexpr int alertTimeoutMs = 8000;
// Only a status and a short excerpt of an answer are ever read.
constexpr qint64 maxAnswerBytes = 64 * 1024;
const QString queueFileName = QStringLiteral("bug_report_queue.v1.json");

struct LaterDeleter {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// A fixed text per transport failure: the platform's own text repeats the
// address, which may carry credentials.
QString transportFailureText(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Remote host closed the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Host not found");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The request timed out");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake failed");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("Redirect refused");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("The network is not reachable");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("Unsupported address");
    default:
        return QStringLiteral("Network error %1").arg(int(code));
    }
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QNetworkRequest postRequest(const QUrl &url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

} // namespace

BugReportService::BugReportService(HalvikRunAppConfig config, Clock &clock,
                                   QueueFileOverride queueFile, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_clock(clock)
{
    m_queueFile = queueFile ? *queueFile : makeQueueFilePath();
    m_endpointURL = m_config.bugReportEndpoint;
    m_endpointAPIKey = m_config.bugReportAPIKey;
    m_telegramBotToken = m_config.telegramBotToken;
    m_telegramChatID = m_config.telegramChatID;
    m_telegramDisableNotification = m_config.telegramDisableNotification;
    m_environmentOverride = m_config.bugReportEnvironment;
    m_forwarder = m_config.bugReportForwarder;
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_network.setCookieJar(nullptr);
    connect(&m_scheduledDrain, &BootTimer::timeout, this, [this]() { drainIfNeeded(false); });
    if (m_queueFile)
        m_journalFile = *m_queueFile + QStringLiteral(".journal");
    // Every program with this kit shares the support folder, and an older
    // kit reads only the queue file: the journal is folded in whenever the
    // queue comes to rest (a moment after the last change, at the end of a
    // drain that sent anything, when the program ends).
    m_restTimer.setSingleShot(true);
    m_restTimer.setInterval(restDelayMs);
    connect(&m_restTimer, &QTimer::timeout, this, [this]() {
        if (m_isDraining)
            m_restTimer.start();
        else if (m_journalPresent || !m_batch.isEmpty())
            persistQueueToDisk();
    });
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this]() {
            if (m_journalPresent || !m_batch.isEmpty())
                persistQueueToDisk();
        });
    }
    loadQueue();
}

BugReportService::~BugReportService()
{
    m_scheduledDrain.stop();
    m_restTimer.stop();
    if (m_journalPresent || !m_batch.isEmpty())
        persistQueueToDisk();
    finishCommit();
}

std::optional<QString> BugReportService::makeQueueFilePath()
{
    const auto folder = ErrorFileLogger::supportFolder();
    if (!folder)
        return std::nullopt;
    return *folder + QLatin1Char('/') + queueFileName;
}

void BugReportService::loadQueue()
{
    if (!m_queueFile)
        return;
    // Only a regular file of bounded size is read, from the descriptor the
    // checks looked at; a link, a pipe, a device or an oversized file counts
    // as undecodable and is moved aside before the first write.
    const KitFile::Result file = KitFile::read(*m_queueFile, KitFile::maxQueueBytes);
    if (file.status != KitFile::Status::Missing) {
        bool decoded = false;
        if (file.isRead()) {
            const auto state = json::decodeBytes<QueueState>(file.bytes);
            if (state) {
                m_pending = state->pending;
                decoded = true;
            }
        }
        m_corruptFileToKeep = !decoded;
        if (decoded)
            m_fileBytes = file.bytes.size();
    }
    // A kill before the first fold leaves the journal alone.
    if (!m_journalFile)
        return;
    const KitFile::Result journal = KitFile::read(*m_journalFile, KitFile::maxQueueBytes);
    if (journal.status == KitFile::Status::Missing)
        return;
    m_journalPresent = true;
    if (!journal.isRead()) {
        // A link, a pipe, a device or a file too large is no journal of
        // this queue: it moves aside at the first write.
        m_journalToKeep = true;
        return;
    }
    m_journalBytes = journal.bytes.size();
    m_journalTorn = !journal.bytes.isEmpty() && !journal.bytes.endsWith('\n');
    // A line that does not decode is one a kill cut short; its change was
    // never confirmed to anyone.
    for (const QByteArray &line : journal.bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<QueueChange> change = json::decodeBytes<QueueChange>(line);
        if (!change)
            continue;
        if (change->item) {
            const QueueItem &item = *change->item;
            bool replaced = false;
            for (QueueItem &queued : m_pending) {
                if (queued.report.app.bundleIdentifier == item.report.app.bundleIdentifier
                    && queued.report.error.hash == item.report.error.hash) {
                    queued = item;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                m_pending.append(item);
        } else if (change->remove) {
            for (qsizetype i = 0; i < m_pending.size(); ++i) {
                if (m_pending.at(i).report.id == *change->remove) {
                    m_pending.removeAt(i);
                    break;
                }
            }
        }
    }
}

void BugReportService::start()
{
    if (m_endpointURL)
        scheduleDrain(0.8);
}

QCoro::Task<> BugReportService::capture(ErrorEntry entry)
{
    if (!m_config.bugReportingEnabled)
        co_return;
    BugReport report = BugReportModelFactory::build(entry, m_environmentOverride);
    if (report.error.stackTrace.size() > maxStackTraceCharacters)
        report.error.stackTrace = Text::firstCharacters(report.error.stackTrace, maxStackTraceCharacters);
    co_await deliver(report, entry.count < 2);
}

QCoro::Task<> BugReportService::captureRecoveredCrash(QString header, QString stackTrace)
{
    if (!m_config.bugReportingEnabled)
        co_return;
    BugReport report = BugReportModelFactory::recoveredCrash(header, stackTrace, m_environmentOverride);
    co_await deliver(report, true);
}

QCoro::Task<> BugReportService::deliver(BugReport report, bool alert)
{
    if (m_forwarder) {
        std::shared_ptr<BugReportForwarder> forwarder = m_forwarder;
        co_await forwarder->forward(report);
    }
    if (alert)
        co_await sendTelegramNotificationIfConfigured(report);
    if (m_endpointURL) {
        // Accepted once its line is on disk: a kill after this keeps it.
        if (const QueueItem *item = upsertPending(report)) {
            QueueChange change;
            change.item = *item;
            const QPointer<BugReportService> self(this);
            co_await commitCaptured(json::encodeBytes(change) + '\n');
            // A service that went meanwhile folded the queue on its way out.
            if (!self)
                co_return;
        }
        co_await drainIfNeeded(false);
    } else {
        appendRecent(report);
    }
}

bool BugReportService::isLaterSighting(const BugReportError &a, const BugReportError &b)
{
    if (a.lastSeen != b.lastSeen)
        return a.lastSeen > b.lastSeen;
    return a.count > b.count;
}

const QueueItem *BugReportService::upsertPending(const BugReport &report)
{
    for (QueueItem &item : m_pending) {
        if (item.report.app.bundleIdentifier == report.app.bundleIdentifier && item.report.error.hash == report.error.hash) {
            // Captures of one error may arrive out of order (a first
            // sighting waits for its alert while its repeats queue): the
            // queued report stays when it was seen later.
            if (isLaterSighting(item.report.error, report.error))
                return nullptr;
            item.report = report;
            item.nextAttemptAt = m_clock.now();
            item.lastError.reset();
            return &item;
        }
    }
    QueueItem item;
    item.report = report;
    item.attempts = 0;
    item.nextAttemptAt = m_clock.now();
    m_pending.append(item);
    return &m_pending.last();
}

void BugReportService::appendRecent(const BugReport &report)
{
    m_recent.append(report);
    while (m_recent.size() > maxRecentReports)
        m_recent.removeFirst();
}

bool BugReportService::moveAside(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString fileName = info.fileName();
    // The entry itself moves: a link stays a link (its target is never
    // read or touched), a file of any size moves without being read.
    const QString corruptFolder = folder + QStringLiteral("/corrupt");
    if (!QDir().mkpath(corruptFolder))
        return false;
    const QString stamp = m_clock.now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = corruptFolder + QLatin1Char('/') + fileName + QLatin1Char('.') + stamp;
    for (int n = 1; QFileInfo::exists(target) || KitFile::isLink(target); ++n)
        target = corruptFolder + QLatin1Char('/') + fileName + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(n);
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0 || errno == ENOENT;
}

void BugReportService::persistQueueToDisk()
{
    m_restTimer.stop();
    if (!m_queueFile)
        return;
    const QFileInfo info(*m_queueFile);
    if (!QDir().mkpath(info.absolutePath()))
        return;
    if (m_corruptFileToKeep) {
        // Kept aside, never silently overwritten; but a queue that cannot
        // be saved at all would be lost at exit, so after a second failed
        // try the fresh queue is written anyway.
        if (!moveAside(*m_queueFile) && !moveAside(*m_queueFile)) {
            LogSink::current()->write(LogSink::Level::error,
                                      QStringLiteral("The unreadable bug report queue could not be kept aside; it is replaced."));
        }
        m_corruptFileToKeep = false;
    }
    QueueState state;
    state.pending = m_pending;
    const QByteArray bytes = json::encodeBytes(state);
    if (!KitFile::write(*m_queueFile, bytes, QDateTime::currentDateTimeUtc()))
        return;
    m_fileBytes = bytes.size();
    // The file holds every change now, those still waiting for their
    // commit too.
    m_batch.clear();
    finishCommit();
    if (m_journalPresent) {
        // What stands at the journal's name and is no journal of this
        // queue moves aside; a kill before the journal goes replays it onto
        // the new file, which changes nothing.
        const bool gone = m_journalToKeep ? moveAside(*m_journalFile)
                                          : (::unlink(QFile::encodeName(*m_journalFile).constData()) == 0 || errno == ENOENT);
        if (gone) {
            m_journalPresent = false;
            m_journalToKeep = false;
            m_journalTorn = false;
            m_journalBytes = 0;
        }
    }
}

void BugReportService::writeJournal(QByteArray lines, bool sync)
{
    if (!m_batch.isEmpty()) {
        // Captured lines waiting for their commit go first, and are synced.
        lines.prepend(m_batch);
        m_batch.clear();
        sync = true;
    }
    if (!m_queueFile || lines.isEmpty()) {
        finishCommit();
        return;
    }
    // A file to be set aside first, or no journal to append to: the whole
    // queue is written instead.
    if (m_corruptFileToKeep || m_journalToKeep || !QDir().mkpath(QFileInfo(*m_journalFile).absolutePath())) {
        persistQueueToDisk();
        finishCommit();
        return;
    }
    // A line cut short by a kill is closed first, so it stays one bad line.
    if (m_journalTorn)
        lines.prepend('\n');
    if (!KitFile::append(*m_journalFile, lines, sync, KitFile::maxQueueBytes)) {
        // What reached the journal is unknown: the whole file holds it all.
        m_journalPresent = true;
        m_journalTorn = true;
        persistQueueToDisk();
        finishCommit();
        return;
    }
    m_journalPresent = true;
    m_journalTorn = false;
    m_journalBytes += lines.size();
    finishCommit();
    if (m_journalBytes > m_fileBytes + journalSlackBytes)
        persistQueueToDisk();
    else
        m_restTimer.start();
}

QCoro::Task<> BugReportService::commitCaptured(QByteArray line)
{
    if (!m_queueFile)
        co_return;
    m_batch += line;
    if (!m_batchDone) {
        m_batchDone = std::make_shared<QPromise<void>>();
        m_batchDone->start();
        QTimer::singleShot(0, this, [this]() {
            if (m_batchDone)
                writeJournal(QByteArray(), true);
        });
    }
    const QFuture<void> done = m_batchDone->future();
    co_await done;
}

void BugReportService::finishCommit()
{
    if (!m_batch.isEmpty())
        return;
    if (const std::shared_ptr<QPromise<void>> done = std::exchange(m_batchDone, nullptr))
        done->finish();
}

qint64 BugReportService::backoffSeconds(qint64 attempts)
{
    const qint64 n = std::max<qint64>(attempts, 1);
    if (n > 12)
        return maxBackoffSeconds;
    return std::min<qint64>(5 * (qint64(1) << (n - 1)), maxBackoffSeconds);
}

QCoro::Task<> BugReportService::drainIfNeeded(bool force)
{
    if (!m_endpointURL)
        co_return;
    if (m_isDraining) {
        if (force)
            scheduleDrain(0);
        co_return;
    }
    m_isDraining = true;
    bool sent = false;
    QDateTime now = m_clock.now();
    while (true) {
        qsizetype index = -1;
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            if (force || m_pending.at(i).nextAttemptAt <= now) {
                index = i;
                break;
            }
        }
        if (index < 0)
            break;
        const BugReport uploading = m_pending.at(index).report;
        m_lastAttemptAt = m_clock.now();
        const std::optional<QString> failure = co_await uploadToEndpoint(uploading);
        // Only the drain removes items, so the index still names the item;
        // a capture may have replaced its report meanwhile.
        QueueItem &item = m_pending[index];
        sent = true;
        if (!failure) {
            QueueChange change;
            if (item.report.id == uploading.id) {
                m_pending.removeAt(index);
                change.remove = uploading.id;
            } else {
                item.nextAttemptAt = m_clock.now(); // the newer report goes next
                change.item = item;
            }
            // Not waited for on disk: a lost line only sends a delivered
            // report again, it never loses one.
            writeJournal(json::encodeBytes(change) + '\n', false);
            m_lastSuccessAt = m_clock.now();
            m_lastError.reset();
            appendRecent(uploading);
            now = m_clock.now();
            continue;
        }
        item.attempts = std::max<qint64>(item.attempts, 0) + 1;
        item.nextAttemptAt = m_clock.now().addSecs(backoffSeconds(item.attempts));
        item.lastError = *failure;
        const QDateTime due = item.nextAttemptAt;
        persistQueueToDisk();
        m_lastError = *failure;
        scheduleDrain(std::max(0.0, secondsBetween(m_clock.now(), due)));
        m_isDraining = false;
        Q_EMIT drainFinished();
        co_return;
    }
    // A pass that sent anything ends at rest: the file alone is the queue.
    if (sent && (m_journalPresent || !m_batch.isEmpty()))
        persistQueueToDisk();
    if (!m_pending.isEmpty()) {
        QDateTime earliest = m_pending.first().nextAttemptAt;
        for (const QueueItem &item : m_pending)
            earliest = std::min(earliest, item.nextAttemptAt);
        scheduleDrain(std::max(0.0, secondsBetween(m_clock.now(), earliest)));
    }
    m_isDraining = false;
    Q_EMIT drainFinished();
}

void BugReportService::scheduleDrain(double seconds)
{
    // One restartable wait: a replaced wait never drains, so a stream of
    // captures cannot keep the drain spinning.
    m_scheduledDrain.start(qint64(std::ceil(std::max(0.0, seconds) * 1000.0)));
}

std::optional<qint64> BugReportService::scheduledDrainMs() const
{
    if (!m_scheduledDrain.isActive())
        return std::nullopt;
    return m_scheduledDrain.lastDelayMs();
}

QCoro::Task<std::optional<QString>> BugReportService::uploadToEndpoint(BugReport report)
{
    if (!m_endpointURL)
        co_return std::nullopt;
    EndpointEnvelope envelope;
    envelope.schema = QStringLiteral("halvik.runapp.bugreport.v1");
    envelope.sentAt = m_clock.now();
    envelope.report = report;
    const QByteArray body = json::encodeBytes(envelope);
    QNetworkRequest request = postRequest(*m_endpointURL, uploadTimeoutMs);
    request.setRawHeader("Accept", "application/json");
    if (m_endpointAPIKey && !m_endpointAPIKey->isEmpty())
        request.setRawHeader("X-Halvik-Api-Key", m_endpointAPIKey->toUtf8());
    QNetworkReply *reply = m_network.post(request, body);
    const std::unique_ptr<QNetworkReply, LaterDeleter> owned(reply);
    const auto *answer = new BoundedReply(reply, maxAnswerBytes, m_uploadDeadlineMs);
    co_await reply;
    // Past the deadline the upload fails as a time-out, whatever status
    // line came first.
    if (answer->timedOut()) {
        const QString text = transportFailureText(QNetworkReply::TimeoutError);
        co_return text;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            const QString text = transportFailureText(reply->error());
            co_return text;
        }
        const QString invalid = QStringLiteral("Invalid response");
        co_return invalid;
    }
    const int code = status.toInt();
    if (code >= 200 && code <= 299)
        co_return std::nullopt;
    const QByteArray data = answer->body();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        text.clear();
    const QString failure = QStringLiteral("HTTP ") + QString::number(code) + QStringLiteral(": ") + Text::firstCharacters(text, 300);
    co_return failure;
}

QCoro::Task<bool> BugReportService::flushNow()
{
    co_await drainIfNeeded(true);
    const bool empty = m_pending.isEmpty();
    co_return empty;
}

BugReportRuntimeSnapshot BugReportService::snapshot(qint64 limit) const
{
    BugReportRuntimeSnapshot out;
    out.status.enabled = m_config.bugReportingEnabled;
    out.status.endpointConfigured = m_endpointURL.has_value();
    out.status.telegramConfigured = m_telegramBotToken && !m_telegramBotToken->isEmpty() && m_telegramChatID
                                    && !m_telegramChatID->isEmpty();
    out.status.pendingCount = m_pending.size();
    out.status.recentCount = m_recent.size();
    out.status.lastAttemptAt = m_lastAttemptAt;
    out.status.lastSuccessAt = m_lastSuccessAt;
    out.status.lastError = m_lastError;
    const qint64 keep = std::clamp<qint64>(limit, 0, m_recent.size());
    out.recentReports = m_recent.mid(m_recent.size() - keep);
    return out;
}

// ---- the chat alert ----------------------------------------------------------

QString BugReportService::makeTelegramMessage(const BugReport &report)
{
    QString message = report.error.message;
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    message = Text::cut(message, 220);
    QString text = QStringLiteral("HalvikRunApp Crash Alert\nApp: ") + report.app.appName + QStringLiteral("\nBundle: ")
                   + report.app.bundleIdentifier + QStringLiteral("\nVersion: ") + report.app.version + QStringLiteral(" (")
                   + report.app.build + QStringLiteral(") [") + report.app.environment + QStringLiteral("]\nError: ")
                   + report.error.type + QStringLiteral("\nMessage: ") + message + QStringLiteral("\nHash: ")
                   + report.error.hash + QStringLiteral("\nCount: ") + QString::number(report.error.count);
    if (report.error.recoveredFromPreviousSession)
        text += QStringLiteral("\nRecovered: true");
    return Text::cut(text, maxTelegramMessageCharacters);
}

std::optional<QUrl> BugReportService::telegramAddress(const QString &base, const QString &token)
{
    QString trimmedBase = base;
    while (trimmedBase.endsWith(QLatin1Char('/')))
        trimmedBase.chop(1);
    const QUrl url(trimmedBase + QStringLiteral("/bot") + token + QStringLiteral("/sendMessage"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The token travels in the path: never over plain http to another host.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return std::nullopt;
    // A token that moves "/sendMessage" out of the path (a "?" or "#")
    // does not make the address.
    if (url.hasQuery() || url.hasFragment() || !url.path().endsWith(QStringLiteral("/bot") + token + QStringLiteral("/sendMessage")))
        return std::nullopt;
    return url;
}

QCoro::Task<> BugReportService::sendTelegramNotificationIfConfigured(BugReport report)
{
    if (!m_telegramBotToken || m_telegramBotToken->isEmpty() || !m_telegramChatID || m_telegramChatID->isEmpty())
        co_return;
    const QString text = makeTelegramMessage(report);
    const std::optional<QUrl> url = telegramAddress(m_config.telegramAPIBaseURL, *m_telegramBotToken);
    if (!url)
        co_return;
    QJsonObject body;
    body.insert(QStringLiteral("chat_id"), *m_telegramChatID);
    body.insert(QStringLiteral("text"), text);
    body.insert(QStringLiteral("disable_notification"), m_telegramDisableNotification);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = m_network.post(postRequest(*url, alertTimeoutMs), bytes);
    const std::unique_ptr<QNetworkReply, LaterDeleter> owned(reply);
    new BoundedReply(reply, maxAnswerBytes, m_alertDeadlineMs);
    // The answer's status is of no interest; every failure ends the alert.
    co_await reply;
}

} // namespace halvik

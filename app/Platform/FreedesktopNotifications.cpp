/*
 * Posts notifications over D-Bus in coroutines and routes the answers back to a handler. A post
 * probes the bus unless an earlier probe succeeded, sends Notify, and files the user info and
 * offered actions in m_open under the returned id. The two signal slots work from that table: one
 * looks up the notification that was acted on, the other drops its entry. A successful probe sets
 * m_authorized; a failed probe or a missing service clears it, so that the next post probes again.
 */
#include "Platform/FreedesktopNotifications.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

#include <QCoroDBusPendingCall>

#include "Services/Core/TolvarLogger.h"
#include "Services/Store/NotificationRouting.h"

namespace tolvar {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The desktop's key for a click on the notification itself.
const QString kDefaultKey = QStringLiteral("default");
// A service started on demand by the bus may take a moment to answer.
constexpr int kCallTimeoutMs = 10000;

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// True only when nobody is there to answer; a timeout or a refusal counts as an ordinary error.
// NameHasNoOwner is compared by its text because QDBusError has no enum value for it.
bool serviceIsMissing(const QDBusMessage &reply)
{
    const QDBusError::ErrorType type = QDBusError(reply).type();
    return type == QDBusError::ServiceUnknown || type == QDBusError::Disconnected
           || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

QString errorTextOf(const QDBusMessage &reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

// Services that announce "body-markup" read the body as a small XML-like
// markup; project names and agent notes are shown as written, so the
// three markup characters are escaped.
QString escapedMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the source text, so the ampersands it inserts are not escaped again: "a<b & c"
    // becomes "a&lt;b &amp; c".
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

// QtDBus binds these slots by their SLOT() text, so a renamed slot or changed parameter type fails
// at run time, not when compiling. "us" is a uint and a string, "uu" two uints.
FreedesktopNotificationBackend::FreedesktopNotificationBackend(QDBusConnection connection, QObject *parent)
    : QObject(parent), m_connection(std::move(connection))
{
    // Bound to the service's name: the bus delivers these signals only from
    // whoever owns it, and ids of other applications are ignored below.
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), QStringLiteral("us"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), QStringLiteral("uu"),
                         this, SLOT(onNotificationClosed(uint, uint)));
}

FreedesktopNotificationBackend::~FreedesktopNotificationBackend()
{
    // The arguments repeat those of the constructor, because QtDBus finds the connection to drop
    // by matching them.
    m_connection.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), QStringLiteral("us"), this,
                            SLOT(onActionInvoked(uint, QString)));
    m_connection.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), QStringLiteral("uu"),
                            this, SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<bool> FreedesktopNotificationBackend::requestAuthorization()
{
    QCoro::Task<bool> asking = probe();
    const bool found = co_await std::move(asking);
    co_return found;
}

QCoro::Task<bool> FreedesktopNotificationBackend::probe()
{
    // This object may be destroyed while the coroutine is suspended. The QPointer lives in the
    // coroutine frame and turns null then, so it is tested after each co_await before any member
    // is touched.
    QPointer<FreedesktopNotificationBackend> self(this);
    if (!m_connection.isConnected()) {
        m_authorized = false;
        warnMissingOnce(QStringLiteral("no session bus"));
        co_return false;
    }
    // Asking the service itself (not whether the name has an owner) lets the
    // bus start a service that is installed but not yet running.
    const QDBusPendingCall asking = m_connection.asyncCall(call(QStringLiteral("GetServerInformation")),
                                                           kCallTimeoutMs);
    const QDBusMessage info = co_await asking;
    if (!self)
        co_return false;
    if (info.type() != QDBusMessage::ReplyMessage) {
        m_authorized = false;
        warnMissingOnce(errorTextOf(info));
        co_return false;
    }
    const QDBusPendingCall listing = m_connection.asyncCall(call(QStringLiteral("GetCapabilities")), kCallTimeoutMs);
    const QDBusMessage capabilities = co_await listing;
    if (!self)
        co_return false;
    // A failed GetCapabilities call only means plain text; the service still counts as found. Each
    // successful probe sets this anew, since another service may have taken the name.
    m_markup = capabilities.type() == QDBusMessage::ReplyMessage
               && capabilities.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
    // Logged only on the change to authorized, so repeated probes stay quiet. Arguments 0 and 2 of
    // the reply are the service's name and version.
    if (!m_authorized) {
        const QList<QVariant> facts = info.arguments();
        TolvarLogger::info(QStringLiteral("Notifications: using %1 %2")
                               .arg(facts.value(0).toString(), facts.value(2).toString()));
    }
    m_authorized = true;
    co_return true;
}

// The notification is taken by value so that it lives in the coroutine frame across the
// suspensions. If the backend is destroyed meanwhile, the task ends without an exception.
QCoro::Task<> FreedesktopNotificationBackend::post(LocalNotification notification)
{
    QPointer<FreedesktopNotificationBackend> self(this);
    if (!m_authorized) {
        // The service may have started since the last try.
        QCoro::Task<bool> asking = probe();
        const bool found = co_await std::move(asking);
        if (!self)
            co_return;
        if (!found)
            throw NotAuthorized();
    }

    QStringList lines;
    if (!notification.subtitle.isEmpty())
        lines.append(notification.subtitle);
    if (!notification.body.isEmpty())
        lines.append(notification.body);
    // Joined before escaping; an absent part leaves no blank line.
    QString body = lines.join(QLatin1Char('\n'));
    if (m_markup)
        body = escapedMarkup(body);

    // A flat list of key and title pairs: one titled action gives "default", "", its id, its
    // title. The offered list holds just the ids, without "default".
    QStringList actions{kDefaultKey, QString()};
    QStringList offered;
    for (const QString &id : std::as_const(notification.actions)) {
        const std::optional<QString> title = NotificationRouting::actionTitle(id);
        if (!title) {
            TolvarLogger::debug(QStringLiteral("Notifications: action without a title left out: ") + id);
            continue;
        }
        actions << id << *title;
        offered.append(id);
    }

    QVariantMap hints;
    // The urgency hint is a single byte on the bus, hence uchar; a plain 1 would travel as a
    // 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // Ties the notification to the installed tolvar.desktop entry.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tolvar"));
    if (!notification.category.isEmpty())
        hints.insert(QStringLiteral("x-tolvar-category"), notification.category);
    if (notification.timeSensitive)
        hints.insert(QStringLiteral("x-tolvar-time-sensitive"), true);

    // The order and the exact types of the arguments form Notify's signature, hence the casts. The
    // 0 replaces no earlier notification, and -1 leaves the time-out to the service.
    QDBusMessage message = call(QStringLiteral("Notify"));
    // The app icon by its theme name, installed with the desktop entry.
    message << QStringLiteral("Tolvar") << uint(0) << QStringLiteral("tolvar") << notification.title << body << actions
            << hints << int(-1);
    const QDBusPendingCall sending = m_connection.asyncCall(message, kCallTimeoutMs);
    const QDBusMessage reply = co_await sending;
    if (!self)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Only a vanished service clears m_authorized. After any other error the next post goes
        // straight to Notify without a probe.
        if (serviceIsMissing(reply)) {
            m_authorized = false;
            warnMissingOnce(errorTextOf(reply));
            throw NotAuthorized();
        }
        throw ServiceError(errorTextOf(reply));
    }
    // An empty reply gives an invalid QVariant, which toUInt would turn into 0, so the type is
    // checked before the id becomes a key.
    const QVariant id = reply.arguments().value(0);
    if (id.metaType() != QMetaType::fromType<uint>())
        throw ServiceError(QStringLiteral("Notifications: unexpected answer to Notify"));
    m_open.insert(id.toUInt(), Shown{notification.userInfo, offered});
}

// Answering leaves the entry in place, so a further action on a notification that is still open is
// delivered too.
void FreedesktopNotificationBackend::onActionInvoked(uint id, const QString &actionKey)
{
    const auto shown = m_open.constFind(id);
    if (shown == m_open.constEnd())
        return;
    QString action;
    // Tested before the offered ids because "default" is not among them.
    if (actionKey == kDefaultKey) {
        action = NotificationRouting::defaultAction();
    } else if (shown->actions.contains(actionKey)) {
        action = actionKey;
    } else {
        TolvarLogger::debug(QStringLiteral("Notifications: ignored an action that was not offered: ") + actionKey);
        return;
    }
    // Copies: the handler may post again or drop this backend.
    const QJsonObject userInfo = shown->userInfo;
    const ResponseHandler handler = m_handler;
    if (handler)
        handler(userInfo, action);
}

void FreedesktopNotificationBackend::onNotificationClosed(uint id, uint /*reason*/)
{
    // From here on, a late action for this id is ignored. Removing an id that was never stored
    // does nothing.
    m_open.remove(id);
}

void FreedesktopNotificationBackend::warnMissingOnce(const QString &detail)
{
    if (m_warned)
        return;
    // Not reset when a service is found later, so a backend warns at most once in its lifetime.
    m_warned = true;
    TolvarLogger::warn(QStringLiteral("Notifications: no notification service on the session bus — nothing is posted (")
                       + detail + QLatin1Char(')'));
}

} // namespace tolvar

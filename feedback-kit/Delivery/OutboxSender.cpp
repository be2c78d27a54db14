/*
 * Turns a queued row into one HTTP POST and reports the answer by returning or throwing.
 * outboxSender binds a context into the function that a drain calls for a row, and sendOutboxRow
 * builds the request and waits for the transport. The type of error it throws decides in the
 * outbox whether the row is given up, counted or just tried again.
 */
#include "Delivery/OutboxSender.h"

#include "Core/KitErrors.h"
#include "Core/Storage.h"
#include "Delivery/Transport.h"

namespace vnk {

QString outboxPath(const QString &type)
{
    return type == QStringLiteral("submission") ? QStringLiteral("/v1/submissions") : QStringLiteral("/v1/testers/me/bug-reports");
}

QCoro::Task<void> sendOutboxRow(OutboxSenderContext context, OutboxRow row)
{
    const std::optional<QUrl> url = serviceURL(context.baseURL, outboxPath(row.type));
    if (!url)
        throw VantelKitError::invalidURL();

    HTTPRequest request;
    request.url = *url;
    request.method = QByteArrayLiteral("POST");
    request.timeoutMs = 60000;
    request.body = row.payload;
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    if (context.accessToken)
        request.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + context.accessToken->toUtf8()});
    // The id stays the same on a retry, so a repeated send can be recognised.
    request.headers.append({QByteArrayLiteral("X-Idempotency-Key"), row.localId.toUtf8()});

    const HTTPResult result = co_await context.transport->send(request);
    const int status = result.response.statusCode;
    if (status >= 200 && status <= 299)
        co_return;
    if (status == 401 && context.signInKey && context.storage) {
        try {
            co_await context.storage->removeData(*context.signInKey);
        } catch (const std::exception &) {
            // The rejection below is what the caller needs to hear.
        }
    }
    throw VantelKitError::httpStatusFromBody(status, result.body);
}

Outbox::Send outboxSender(OutboxSenderContext context)
{
    // The context is held by value, so the sender can outlive its maker.
    return [context](OutboxRow row) { return sendOutboxRow(context, std::move(row)); };
}

} // namespace vnk

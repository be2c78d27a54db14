#pragma once

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "Delivery/Outbox.h"
#include "Delivery/ServiceURL.h"

namespace vnk {

class VNKHTTPTransport;
class VNKStorage;

// What the outbox's sender needs of the kit client at the moment a drain
// starts: the transport, the service's base address, the access token held
// then and the storage key of the stored sign-in.
struct OutboxSenderContext {
    std::shared_ptr<VNKHTTPTransport> transport;
    QString baseURL;
    std::optional<QString> accessToken;
    std::optional<QString> signInKey; // "auth." + project id + "." + tester code
    std::shared_ptr<VNKStorage> storage;
};

// Service path of a row type: "/v1/submissions" for "submission", the bug
// report path for any other.
QString outboxPath(const QString &type);

// Posts a row's payload with its local id as idempotency key. A status
// outside 200-299 throws VantelKitError::httpStatus; on 401 the stored
// sign-in is dropped first.
QCoro::Task<void> sendOutboxRow(OutboxSenderContext context, OutboxRow row);
Outbox::Send outboxSender(OutboxSenderContext context);

} // namespace vnk

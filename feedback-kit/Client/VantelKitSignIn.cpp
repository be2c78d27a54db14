// Tester sign-in: the gate, the sign-in with a code, the stored sign-in and
// the saved code.

#include "Models/ClientRecords.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Core/Storage.h"
#include "Client/VantelKit.h"

namespace vnk {

// Signs a tester in with a code, keeps the sign-in for later runs and holds waiting work back
// until a token is there. A successful login sets the token and tester in memory, stores them and
// the code, and then opens the gate that onTokenReady() waits on. Failed storage writes do not
// undo a sign-in. Logging out clears the memory first and then both stored records.
void VantelKit::signalAuthReady()
{
    m_authReady.release();
}

QCoro::Task<void> VantelKit::onTokenReady()
{
    co_await m_authReady.wait();
}

void VantelKit::adoptSignIn(const AnonymousAuthResponse &answer)
{
    m_accessToken = answer.accessToken;
    m_tester = answer.tester;
    m_outboxAwaitsSignIn = false;
}

QCoro::Task<void> VantelKit::storeSignIn(AnonymousAuthResponse answer)
{
    const PersistedAuth record{answer.accessToken, answer.tester.id, answer.tester.code, answer.tester.projectId};
    try {
        co_await m_storage->setJSON(record.encode(), authKey());
    } catch (const std::exception &) {
        // Signed in for this run only.
    }
}

QCoro::Task<bool> VantelKit::loginAnonymous(QString code, std::optional<QString> projectId)
{
    // A blank code is answered with false and costs no request.
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    const QString project = projectId.value_or(m_config.projectId());
    const QJsonValue body = json::Writer().put("projectId", project).put("code", trimmed).object();

    const Headers noHeaders;
    // Filled only when the answer decodes; the other path returns false, so the dereferences below
    // always find a value.
    std::optional<AnonymousAuthResponse> answer;
    try {
        const QByteArray bytes =
            co_await sendJSON(QStringLiteral("/auth/tester/anonymous"), QByteArrayLiteral("POST"), body, m_config, m_transport, std::nullopt, noHeaders);
        answer = AnonymousAuthResponse::decode(json::parse(bytes));
    } catch (const std::exception &) {
        co_return false;
    }

    adoptSignIn(*answer);
    co_await storeSignIn(*answer);
    try {
        co_await m_storage->setJSON(QJsonValue(trimmed), savedCodeKey());
    } catch (const std::exception &) {
    }
    // Comes after adoptSignIn(), so whoever waited at the gate finds the token set.
    signalAuthReady();
    co_await m_outbox->purgeFailedPermanent();
    co_return true;
}

QCoro::Task<void> VantelKit::logoutTester()
{
    // Cleared before the first wait, so nothing that runs during the removals still sees the old
    // tester.
    m_accessToken.reset();
    m_tester.reset();
    try {
        co_await m_storage->removeData(authKey());
    } catch (const std::exception &) {
    }
    // A separate try, so a failure to remove the sign-in does not leave the code behind as well.
    try {
        co_await m_storage->removeData(savedCodeKey());
    } catch (const std::exception &) {
    }
}

QCoro::Task<std::optional<QString>> VantelKit::savedTesterCode()
{
    // A missing value and a failed read look the same to the caller: no code.
    try {
        const auto value = co_await m_storage->getJSON(savedCodeKey());
        if (value)
            co_return json::toText(*value, QStringLiteral("saved_code"));
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

} // namespace vnk

/*
 * Gives the agent operations that an implementation may leave out an immediate empty answer, and
 * passes completeIn() on to whichever complete() the object implements.
 */
#include "Services/Agents/AIProvider.h"

namespace tolvar {

QCoro::Task<QList<Capability>> AIProvider::capabilities(QString, QString)
{
    co_return QList<Capability>{};
}

QCoro::Task<std::optional<ImplementationAudit>> AIProvider::implementationAudit(QString, QString)
{
    co_return std::nullopt;
}

QCoro::Task<QString> AIProvider::completeIn(QString path, QString prompt, QString model)
{
    Q_UNUSED(path);
    QString answer = co_await complete(std::move(prompt), std::move(model));
    co_return answer;
}

} // namespace tolvar

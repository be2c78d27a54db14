/*
 * Turns caught exceptions into plain type-name and description pairs. fromExceptionPtr() rethrows
 * to learn the concrete type and hands standard exceptions to fromException(); both then run the
 * name through demangled() and plain().
 */
#include "Core/CaughtError.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace halvik {

namespace TypeNames {

QString demangled(const std::type_info &type)
{
    int status = 0;
    // The demangler allocates its result with malloc, so the pointer must release it with
    // std::free, not delete. If demangling fails, the raw name is returned instead.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !name)
        return QString::fromUtf8(type.name());
    return QString::fromUtf8(name.get());
}

QString plain(const QString &demangledName)
{
    // The last "::" outside template arguments and parentheses ends the
    // namespace part: "a::Box<std::string>" is "Box<std::string>".
    int depth = 0;
    qsizetype cut = -1;
    for (qsizetype i = 0; i + 1 < demangledName.size(); ++i) {
        const QChar c = demangledName.at(i);
        if (c == QLatin1Char('<') || c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char('>') || c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(':') && demangledName.at(i + 1) == QLatin1Char(':'))
            cut = i + 2;
    }
    return cut < 0 ? demangledName : demangledName.mid(cut);
}

} // namespace TypeNames

CaughtError CaughtError::fromException(const std::exception &e)
{
    return {TypeNames::plain(TypeNames::demangled(typeid(e))), QString::fromUtf8(e.what())};
}

CaughtError CaughtError::fromExceptionPtr(const std::exception_ptr &error)
{
    if (!error)
        return {QStringLiteral("Error"), QString()};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return fromException(e);
    } catch (...) {
        // The type can only be asked for while the exception is being handled, and may be null for
        // a foreign one, hence the fallback name.
        const std::type_info *type = abi::__cxa_current_exception_type();
        return {type ? TypeNames::plain(TypeNames::demangled(*type)) : QStringLiteral("Error"), QString()};
    }
}

} // namespace halvik

#pragma once

#include <QString>
#include <exception>
#include <typeinfo>

namespace halvik {

// An error value handed to the kit: the plain name of its concrete type and
// its full textual description.
struct CaughtError {
    QString typeName;
    QString description;

    // From a caught standard exception: its demangled type without
    // namespaces and what().
    static CaughtError fromException(const std::exception &e);
    // From any exception; a non-standard one keeps its type name and gets
    // an empty description.
    static CaughtError fromExceptionPtr(const std::exception_ptr &error);
    static CaughtError fromMessage(QString typeName, QString message) { return {std::move(typeName), std::move(message)}; }

    bool operator==(const CaughtError &) const = default;
};

namespace TypeNames {
// The demangled name of a type, with namespaces ("std::runtime_error").
QString demangled(const std::type_info &type);
// The name without the namespaces of its outermost type ("runtime_error").
QString plain(const QString &demangledName);
} // namespace TypeNames

} // namespace halvik

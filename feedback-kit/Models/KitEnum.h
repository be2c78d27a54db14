#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace vnk {

// A closed set of raw texts: encoded as its text, built from a text only by
// an exact, case-sensitive match.
template<typename E, std::size_t N>
struct EnumTexts {
    std::array<std::pair<E, const char *>, N> entries;

    QString raw(E value) const
    {
        for (const auto &entry : entries)
            if (entry.first == value)
                return QString::fromLatin1(entry.second);
        return QString();
    }
    std::optional<E> from(const QString &text) const
    {
        for (const auto &entry : entries)
            if (text == QLatin1String(entry.second))
                return entry.first;
        return std::nullopt;
    }
};

} // namespace vnk

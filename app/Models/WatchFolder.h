#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <tuple>

#include "Models/Json.h"

namespace tolvar {

// One root folder the user asked to watch; its projects are discovered by the
// store. Stored only inside the settings document, and decoded strictly: one
// bad entry fails the whole settings document.
struct WatchFolder {
    QUuid id;
    QString path;
    bool enabled = true;
    // Carried through load and save; nothing sets it yet.
    std::optional<QDateTime> lastScanned;

    // A fresh entry for a folder the user picked: random id, enabled, never scanned.
    static WatchFolder create(QString path);

    // The folder that `path` names, as one text per folder however it is
    // written: links resolved, with no ".", ".." or doubled and trailing
    // separators. A path where nothing exists is only cleaned.
    static QString realPath(const QString &path);

    bool operator==(const WatchFolder &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("id", &WatchFolder::id, json::UpperUuid{}),
                          json::field("path", &WatchFolder::path),
                          json::field("enabled", &WatchFolder::enabled),
                          json::field("lastScanned", &WatchFolder::lastScanned, json::ReferenceDate{})};
    }
};

// Hashes the same four fields that equality compares.
size_t qHash(const WatchFolder &folder, size_t seed = 0) noexcept;

} // namespace tolvar

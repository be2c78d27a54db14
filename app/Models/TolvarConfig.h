#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

#include "Models/DefaultReEntryTemplate.h"
#include "Models/Json.h"
#include "Models/WatchFolder.h"

namespace tolvar {

// A JSON object read as a map from its member names to values of one type;
// one value that does not read fails the whole map.
template<typename Value, typename Conv = json::ValueCodec<Value>>
struct TextKeyedMapCodec {
    static std::optional<QMap<QString, Value>> decode(const QJsonValue &v)
    {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject object = v.toObject();
        QMap<QString, Value> out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto decoded = Conv::decode(it.value());
            if (!decoded)
                return std::nullopt;
            out.insert(it.key(), std::move(*decoded));
        }
        return out;
    }
    static QJsonValue encode(const QMap<QString, Value> &map)
    {
        QJsonObject object;
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), Conv::encode(it.value()));
        return object;
    }
};

// The user's settings and the app's small bookkeeping, one JSON document
// under "tolvar_config" in QSettings("Tolvar", "tolvar"). The JSON key of
// every field is its name. Reading is lenient per field (a missing or
// unreadable value takes its default), except for the watch-folder list,
// which must read completely or the whole document falls back to defaults.
// Dates are seconds since 2001-01-01 UTC.
struct TolvarConfig {
    QList<WatchFolder> watchedFolders;
    qint64 scanIntervalHours = 24;
    std::optional<QDateTime> lastScanDate;
    bool isEnabled = true;
    QString jcodeModel = QStringLiteral("deepseek-v4-flash");
    qint64 maxNotificationsPerDay = 2;
    // "kimi", "kimi-acp", "jcode-acp"; any other word is the one-shot jcode bridge.
    QString aiProvider = QStringLiteral("kimi-acp");
    QString ohmyPiEndpoint;
    QString kimiModel;
    QString kimiModelFast = QStringLiteral("kimi-code/kimi-for-coding");
    QString kimiModelDeep = QStringLiteral("kimi-code/k3");
    QString reentryPromptTemplate = PromptTexts::defaultReentryTemplate();
    bool nudgesEnabled = true;
    std::optional<QDateTime> lastNudgeDate;
    std::optional<QString> lastNudgedPath;
    // Project path -> the time until which nudges for it are snoozed.
    QMap<QString, QDateTime> nudgeSnoozedPaths;
    // Project path -> engagement count.
    QMap<QString, qint64> nudgeEngagement;
    QString githubUsername;
    QStringList githubOrgs;

    bool operator==(const TolvarConfig &) const = default;

    // Every field at its default; shared, each use takes a copy.
    static const TolvarConfig &defaults();

    // The stored settings, or the defaults when nothing readable is stored.
    // Never fails.
    static TolvarConfig load();
    // Replaces the stored document with this record. A stored document that
    // does not decode is first copied into corruptFolder(), so one bad entry
    // never costs the user every setting.
    void save() const;

    // The stored document as text, exactly as stored; nullopt when nothing
    // (or something other than text) is stored. For diagnostics and tests.
    static std::optional<QString> storedText();
    // Stores a document as is, bypassing encoding. For diagnostics and tests.
    static void storeRawText(const QString &text);
    // Where documents that failed to decode are kept.
    static QString corruptFolder();

    static auto jsonFields()
    {
        using json::lenient;
        return std::tuple{
            json::field("watchedFolders", &TolvarConfig::watchedFolders),
            lenient("scanIntervalHours", &TolvarConfig::scanIntervalHours),
            lenient("lastScanDate", &TolvarConfig::lastScanDate, json::ReferenceDate{}),
            lenient("isEnabled", &TolvarConfig::isEnabled),
            lenient("jcodeModel", &TolvarConfig::jcodeModel),
            lenient("maxNotificationsPerDay", &TolvarConfig::maxNotificationsPerDay),
            lenient("aiProvider", &TolvarConfig::aiProvider),
            lenient("ohmyPiEndpoint", &TolvarConfig::ohmyPiEndpoint),
            lenient("kimiModel", &TolvarConfig::kimiModel),
            lenient("kimiModelFast", &TolvarConfig::kimiModelFast),
            lenient("kimiModelDeep", &TolvarConfig::kimiModelDeep),
            lenient("reentryPromptTemplate", &TolvarConfig::reentryPromptTemplate),
            lenient("nudgesEnabled", &TolvarConfig::nudgesEnabled),
            lenient("lastNudgeDate", &TolvarConfig::lastNudgeDate, json::ReferenceDate{}),
            lenient("lastNudgedPath", &TolvarConfig::lastNudgedPath),
            lenient("nudgeSnoozedPaths", &TolvarConfig::nudgeSnoozedPaths,
                    TextKeyedMapCodec<QDateTime, json::ReferenceDate>{}),
            lenient("nudgeEngagement", &TolvarConfig::nudgeEngagement, TextKeyedMapCodec<qint64>{}),
            lenient("githubUsername", &TolvarConfig::githubUsername),
            lenient("githubOrgs", &TolvarConfig::githubOrgs),
        };
    }
};

} // namespace tolvar

namespace tolvar::json {

// The settings add two in-memory migrations to the field list: retired
// provider words become "jcode", and a template that lacks the "edges" key
// of the current report schema is replaced by the default template.
template<>
struct ValueCodec<TolvarConfig> {
    static std::optional<TolvarConfig> decode(const QJsonValue &v);
    static QJsonValue encode(const TolvarConfig &config);
};

} // namespace tolvar::json

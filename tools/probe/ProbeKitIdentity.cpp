// `kit device-id`, `kit env`, `kit aggregate`, `kit hash`, `kit double`,
// `kit period` and `kit config`: who and where the kit is, and its seal.

#include <QDateTime>
#include <QJsonObject>

#include <memory>

#include "Core/BlockingWait.h"
#include "Core/DeviceId.h"
#include "Core/Environment.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/Metrics.h"
#include "ProbeKit.h"
#include "Core/Storage.h"
#include "Config/VantelKitConfig.h"

namespace probe::kit {
namespace {

// The text may carry milliseconds and an offset: 12:00 at +02:00 becomes 10:00 UTC. Text without
// an offset is taken as local time before the conversion. Text that is not ISO gives nullopt,
// which the callers turn into a usage error.
std::optional<QDateTime> parseMoment(const QString &text)
{
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC();
}

int deviceIdVerb(const QStringList &args)
{
    // The clock is the default. --now replaces it, so a run can be repeated with the same moment.
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (const auto given = option(args, QStringLiteral("--now"))) {
        const auto parsed = parseMoment(*given);
        if (!parsed)
            return usageError(QStringLiteral("kit device-id [--now ISO]"));
        now = *parsed;
    }
    auto storage = std::make_shared<vnk::FileStorage>();
    // The id is resolved before the stored value is read, so the output shows what storage holds
    // after the resolve.
    const QString id = vnk::blockingWait(vnk::DeviceId::resolve(storage, now));
    QJsonObject out;
    out.insert(QStringLiteral("id"), id);
    // Stays null both when nothing is stored under the key and when the stored value does not
    // decode. Neither case fails the verb, and the id is printed anyway.
    QJsonValue stored = QJsonValue::Null;
    try {
        if (const auto value = vnk::blockingWait(storage->getJSON(vnk::DeviceId::storageKey)))
            stored = *value;
    } catch (const vnk::DecodeError &) {
    }
    out.insert(QStringLiteral("stored"), stored);
    printJson(out);
    return Ok;
}

int envVerb(const QStringList &args)
{
    if (args.size() != 1)
        return usageError(QStringLiteral("kit env URL"));
    printRaw(vnk::rawValue(vnk::Environment::derive(args.first())) + QLatin1Char('\n'));
    return Ok;
}

// Input that does not decode prints the none answer and still returns Ok, unlike hashVerb and
// configVerb, which report it as a failure.
int aggregateVerb(const QStringList &)
{
    try {
        printJson(vnk::RawMetrics::decode(vnk::json::parse(readStdin())).aggregate().encode());
    } catch (const vnk::DecodeError &) {
        printNone();
    }
    return Ok;
}

// Both outputs are made from the same five values. When a hash differs from an expected one, the
// input text shows whether the difference arose before the hashing or in it.
int hashVerb(const QStringList &)
{
    try {
        const auto r = vnk::json::Reader::of(vnk::json::parse(readStdin()), QStringLiteral("hash"));
        const auto metrics = vnk::SessionMetrics::decode(r.value("metrics"));
        // The period bounds are passed on as the texts given. They are not parsed here, so another
        // spelling of the same moment is another argument to the hash.
        const QString start = r.text("periodStart");
        const QString end = r.text("periodEnd");
        const QString tester = r.text("testerId");
        const QString device = r.text("deviceId");
        QJsonObject out;
        out.insert(QStringLiteral("input"), vnk::IntegrityHelper::hashInput(metrics, start, end, tester, device));
        out.insert(QStringLiteral("hash"), vnk::IntegrityHelper::generateHash(metrics, start, end, tester, device));
        printJson(out);
    } catch (const vnk::DecodeError &e) {
        return failure(QString::fromUtf8(e.what()));
    }
    return Ok;
}

int doubleVerb(const QStringList &args)
{
    bool ok = false;
    // With no argument value(0) is an empty text, which fails to parse, so reading before the
    // count is checked does no harm. The number is read in the C locale: 1.5 and 1e3 are accepted,
    // 1,5 is not.
    const double value = args.value(0).toDouble(&ok);
    if (args.size() != 1 || !ok)
        return usageError(QStringLiteral("kit double X"));
    printRaw(vnk::IntegrityHelper::dartDoubleString(value) + QLatin1Char('\n'));
    return Ok;
}

int periodVerb(const QStringList &args)
{
    // A missing argument reaches parseMoment as an empty text and gives nullopt. The moment is
    // used only after the check below, and it is in UTC by then.
    const auto moment = parseMoment(args.value(0));
    if (args.size() != 1 || !moment)
        return usageError(QStringLiteral("kit period ISO"));
    printRaw(vnk::IntegrityHelper::millisFormat(*moment) + QLatin1Char('\n'));
    return Ok;
}

// The values are read back through the getters and not echoed from the input, so the output shows
// what the config really holds. environment is no input field of configVerb; it is asked of the
// finished config.
QJsonObject configJson(const vnk::VantelKitConfig &c)
{
    vnk::json::Writer w;
    w.put("projectId", c.projectId()).put("testerCode", c.testerCode()).put("apiBaseURL", c.apiBaseURL());
    w.put("captureScreenViews", c.captureScreenViews()).put("captureTapEvents", c.captureTapEvents());
    w.put("captureErrors", c.captureErrors()).put("captureCrashes", c.captureCrashes()).put("crashAutoUpload", c.crashAutoUpload());
    w.put("weeklySubmissionDay", c.weeklySubmissionDay()).put("debugMode", c.debugMode()).putOpt("bundleIdOverride", c.bundleIdOverride());
    w.put("environment", vnk::rawValue(c.environment()));
    return w.object();
}

int configVerb(const QStringList &)
{
    try {
        const auto r = vnk::json::Reader::of(vnk::json::parse(readStdin()), QStringLiteral("config"));
        const QString make = r.text("make");
        // Starts empty and is filled by one of the two make branches. Any other make returns
        // early, so the config is set wherever it is used below.
        std::optional<vnk::VantelKitConfig> config;
        if (make == QStringLiteral("init")) {
            // The arguments go by position and five booleans stand in a row, so two swapped ones
            // would still compile. C++ leaves the order of evaluation open, so with several bad
            // fields it is not fixed which one is reported.
            config.emplace(r.text("projectId"), r.text("testerCode"), r.text("apiBaseURL"), r.boolean("captureScreenViews"),
                           r.boolean("captureTapEvents"), r.boolean("captureErrors"), r.boolean("captureCrashes"),
                           r.boolean("crashAutoUpload"), r.integer("weeklySubmissionDay"), r.boolean("debugMode"), r.optText("bundleIdOverride"));
        } else if (make == QStringLiteral("localFirst")) {
            // Takes a production and a development pair of project and URL in place of the single
            // pair of init. forceLocal may be left out, and debugMode is not read for this make.
            config.emplace(vnk::VantelKitConfig::localFirst(
                r.text("prodProjectId"), r.text("prodApiBaseURL"), r.text("devProjectId"), r.text("devApiBaseURL"), r.text("testerCode"),
                r.optBoolean("forceLocal"), r.boolean("captureScreenViews"), r.boolean("captureTapEvents"), r.boolean("captureErrors"),
                r.boolean("captureCrashes"), r.boolean("crashAutoUpload"), r.integer("weeklySubmissionDay"), r.optText("bundleIdOverride")));
        } else {
            return usageError(QStringLiteral("kit config (stdin: {\"make\": \"init\" | \"localFirst\", …})"));
        }
        // Applied after either make, so the result is a copy of the config just built. Each change
        // is read as an optional field, so a change that is not given stays without a value.
        if (const auto changes = r.optObject("copyWith")) {
            const vnk::json::Reader c(*changes);
            vnk::VantelKitConfig::Changes with;
            with.projectId = c.optText("projectId");
            with.testerCode = c.optText("testerCode");
            with.apiBaseURL = c.optText("apiBaseURL");
            with.captureScreenViews = c.optBoolean("captureScreenViews");
            with.captureTapEvents = c.optBoolean("captureTapEvents");
            with.captureErrors = c.optBoolean("captureErrors");
            with.captureCrashes = c.optBoolean("captureCrashes");
            with.crashAutoUpload = c.optBoolean("crashAutoUpload");
            with.weeklySubmissionDay = c.optInteger("weeklySubmissionDay");
            with.debugMode = c.optBoolean("debugMode");
            with.bundleIdOverride = c.optText("bundleIdOverride");
            // The copy is finished before emplace destroys the old config, so reading from config
            // on the right-hand side is sound.
            config.emplace(config->copyWith(with));
        }
        printJson(configJson(*config));
    } catch (const vnk::DecodeError &e) {
        return failure(QString::fromUtf8(e.what()));
    }
    return Ok;
}

const Verb deviceId("device-id", "device-id [--now ISO]", deviceIdVerb);
const Verb env("env", "env URL", envVerb);
const Verb aggregate("aggregate", "aggregate  (stdin: RawMetrics)", aggregateVerb);
const Verb hash("hash", "hash  (stdin: {metrics, periodStart, periodEnd, testerId, deviceId})", hashVerb);
// double is a C++ keyword, so this object cannot carry the name of its verb.
const Verb dartDouble("double", "double X", doubleVerb);
const Verb period("period", "period ISO", periodVerb);
const Verb config("config", "config  (stdin: {make: init|localFirst, fields by name, copyWith: {…}})", configVerb);

} // namespace
} // namespace probe::kit

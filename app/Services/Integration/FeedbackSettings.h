#pragma once

#include <QString>
#include <optional>

// The three settings of the feedback kit's start, supplied with the build
// (CMake cache variables), never part of the user's settings record. The
// key and the tester code are secrets of the build: no log line, [VNK]
// line or probe output shows them.
namespace tolvar::FeedbackSettings {

QString projectKey();
QString testerCode();
// The base address the build was configured with; may be empty.
QString buildBaseAddress();

// Where the service is: the build's https address or, for tests, a
// loopback address in TOLVAR_FEEDBACK_BASE_URL. `problem` says why there
// is none.
struct BaseAddress {
    std::optional<QString> url;
    QString problem;
};
// `overrideText`: the variable's value, none when it is not set. An
// override that is not a loopback address is ignored with one WARN line.
BaseAddress resolve(const QString &buildBase, const std::optional<QString> &overrideText);
// The same with the build's address and the process environment.
BaseAddress resolve();
// Whether resolve() finds a service, asked without logging: the feedback
// window and the tester inbox say at once when there is none.
bool hasServiceAddress();

// An absolute https address with a host and no path, query, fragment or
// user part.
bool isServiceBase(const QString &text);
// An http or https address on 127.0.0.1, ::1 or localhost, no path beyond
// "/", no query, fragment or user part.
bool isLoopbackBase(const QString &text);

} // namespace tolvar::FeedbackSettings

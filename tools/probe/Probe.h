#pragma once

// tolvar-probe: a shell driver over the real libraries.
//
//   tolvar-probe AREA VERB [ARGS]
//
// stdout: one compact JSON value with sorted keys, the word `none`, or raw
// text where a verb says so; exit 0. An error the operation raises: its
// description on stderr, exit 1. Bad usage: exit 2.
//
// Each area lives in its own Probe<Area>.cpp and registers itself with a
// static Registrar, so areas never touch each other's files.

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "Models/Json.h"

class QWidget;
namespace tolvar {
class TolvarStore;
}

namespace probe {

enum ExitCode { Ok = 0, Failed = 1, BadUsage = 2 };

// `args` holds everything after AREA (so args[0] is the verb, if any).
using Handler = std::function<int(const QStringList &args)>;

struct Registrar {
    Registrar(const char *area, const char *usage, Handler handler);
};

// `tolvar-probe decode KIND` reads JSON on stdin and prints the decoded
// record re-encoded, or `none`. Each record's file registers its KIND here.
using Decoder = std::function<std::optional<QJsonValue>(const QByteArray &json)>;
struct DecodeKind {
    DecodeKind(const char *kind, Decoder decoder);
};

// Encodes a record through its codec, for decoders: decode then re-encode.
template<typename T, typename DecodeFn>
Decoder decoderFor(DecodeFn decode)
{
    return [decode](const QByteArray &json) -> std::optional<QJsonValue> {
        auto record = decode(json);
        if (!record)
            return std::nullopt;
        return tolvar::json::encode(*record);
    };
}

// `tolvar-probe ui shot NAME OUT.png` builds one window or view of the app on
// a store of the environment, offscreen, and saves a PNG of it. Each view's
// probe file registers its NAME with the function that builds it.
using ShotBuilder = std::function<std::unique_ptr<QWidget>(tolvar::TolvarStore &store)>;
struct ShotKind {
    ShotKind(const char *name, ShotBuilder builder);
};

// The words after `ui shot NAME OUT.png` or `ui dump NAME` (such as
// `--section Allgemein`), for the kinds that take options; empty otherwise.
const QStringList &viewOptions();
// Builds the window of another registered kind on `store` (not shown),
// without options; null when no kind has that name or it builds nothing.
std::unique_ptr<QWidget> buildShotKind(const QString &name, tolvar::TolvarStore &store);
// `ui dump NAME` prints the texts the view shows; a kind that registers a
// dumper here prints the JSON that returns instead.
using Dumper = std::function<QJsonValue(QWidget &view)>;
struct DumpKind {
    DumpKind(const char *name, Dumper dumper);
};

int usageError(const QString &message);
int failure(const QString &message);
void printJson(const QJsonValue &value);
void printNone();
void printRaw(const QString &text);
QByteArray readStdin();

} // namespace probe

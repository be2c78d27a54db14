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

namespace probe {

enum ExitCode { Ok = 0, Failed = 1, BadUsage = 2 };

// `args` holds everything after AREA (so args[0] is the verb, if any).
using Handler = std::function<int(const QStringList &args)>;

struct Registrar {
    Registrar(const char *area, const char *usage, Handler handler);
};

int usageError(const QString &message);
int failure(const QString &message);
void printJson(const QJsonValue &value);
void printNone();
void printRaw(const QString &text);
QByteArray readStdin();

} // namespace probe

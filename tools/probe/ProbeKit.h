#pragma once

// The `kit` area of tolvar-probe drives the feedback kit over the kit folder
// of XDG_DATA_HOME. Each ProbeKit*.cpp registers its verbs, records,
// classifications and request bodies here.

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "Models/BugReportModels.h"
#include "Core/KitJson.h"
#include "Probe.h"

namespace probe::kit {

struct Verb {
    Verb(const char *verb, const char *usage, Handler handler);
};

// `kit decode RECORD`: decode (throwing vnk::DecodeError) and re-encode.
using RecordCodec = std::function<QJsonValue(const QJsonValue &input)>;
struct Record {
    Record(const char *name, RecordCodec codec);
};

// `kit enum TYPE TEXT`: the raw text of the value built from TEXT, or nothing.
using EnumCheck = std::function<std::optional<QString>(const QString &text)>;
struct Enum {
    Enum(const char *type, EnumCheck check);
};

// `kit encode KIND`: stdin's fields by name to the request body.
using BodyEncoder = std::function<QJsonValue(const QJsonValue &input)>;
struct Encoder {
    Encoder(const char *kind, BodyEncoder encoder);
};

// The value after `name` in args, if any.
std::optional<QString> option(const QStringList &args, const QString &name);
QStringList options(const QStringList &args, const QString &name);
bool flag(const QStringList &args, const QString &name);
void printBytes(const QByteArray &bytes);

// The kit's inputs by field names, enumerations as their raw texts; throw
// vnk::DecodeError. An attachment carries its bytes as "dataBase64".
vnk::BugReportInput bugReportInput(const vnk::json::Reader &r);
vnk::AttachmentInput attachmentInput(const QJsonValue &value);

} // namespace probe::kit

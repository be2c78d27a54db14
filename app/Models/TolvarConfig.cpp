#include "Models/TolvarConfig.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include "Models/Diagnostics.h"

namespace tolvar {

namespace {

const QString kKey = QStringLiteral("tolvar_config");

QSettings openSettings()
{
    return QSettings(QStringLiteral("Tolvar"), QStringLiteral("tolvar"));
}

// Provider words of earlier versions that now mean the one-shot jcode bridge.
// Matched exactly: other spellings are left as the user wrote them.
QString migratedProvider(const QString &word)
{
    if (word == QLatin1String("agent") || word == QLatin1String("ohmy-pi"))
        return QStringLiteral("jcode");
    return word;
}

// A template written before the report schema gained "edges" would never ask
// for the architecture diagram; such a template gives way to the default.
QString migratedTemplate(const QString &text)
{
    if (!text.contains(QLatin1String("\"edges\"")))
        return PromptTexts::defaultReentryTemplate();
    return text;
}

// A free name in `folder` that says what was kept and when.
QString corruptCopyPath(const QString &folder)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = folder + QStringLiteral("/tolvar_config-") + stamp;
    QString candidate = base + QStringLiteral(".json");
    for (int n = 2; QFile::exists(candidate); ++n)
        candidate = base + QStringLiteral("-%1.json").arg(n);
    return candidate;
}

// The bytes of whatever is stored, for keeping it: a value of another kind
// (say one edited by hand) is kept in its text form.
QByteArray storedBytes(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QStringList:
        return value.toStringList().join(QStringLiteral(", ")).toUtf8();
    default:
        return value.toString().toUtf8();
    }
}

// Keeps a stored document that no longer decodes before save() replaces it.
// Returns false when the copy could not be written.
bool copyAside(const QByteArray &document)
{
    const QString folder = TolvarConfig::corruptFolder();
    if (!QDir().mkpath(folder)) {
        Diagnostics::error(QStringLiteral("TolvarConfig: cannot create %1").arg(folder));
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString target = corruptCopyPath(folder);
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() || !file.commit()) {
        Diagnostics::error(QStringLiteral("TolvarConfig: cannot keep unreadable settings in %1").arg(target));
        return false;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Diagnostics::warn(QStringLiteral("TolvarConfig: unreadable settings kept in %1").arg(target));
    return true;
}

} // namespace

const TolvarConfig &TolvarConfig::defaults()
{
    static const TolvarConfig value{};
    return value;
}

TolvarConfig TolvarConfig::load()
{
    const auto text = storedText();
    if (!text)
        return defaults();
    return json::decodeBytes<TolvarConfig>(text->toUtf8()).value_or(defaults());
}

void TolvarConfig::save() const
{
    const QByteArray document = json::encodeBytes(*this);
    QSettings settings = openSettings();
    const QByteArray previous = storedBytes(settings.value(kKey));
    if (!previous.isEmpty() && !json::decodeBytes<TolvarConfig>(previous))
        copyAside(previous);
    settings.setValue(kKey, QString::fromUtf8(document));
}

std::optional<QString> TolvarConfig::storedText()
{
    const QVariant value = openSettings().value(kKey);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void TolvarConfig::storeRawText(const QString &text)
{
    openSettings().setValue(kKey, text);
}

QString TolvarConfig::corruptFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tolvar/corrupt");
}

} // namespace tolvar

namespace tolvar::json {

std::optional<TolvarConfig> ValueCodec<TolvarConfig>::decode(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject object = v.toObject();
    TolvarConfig out;
    const bool ok = std::apply(
        [&](const auto &...fields) { return (detail::decodeField(object, fields, out) && ...); },
        TolvarConfig::jsonFields());
    if (!ok)
        return std::nullopt;
    out.aiProvider = migratedProvider(out.aiProvider);
    out.reentryPromptTemplate = migratedTemplate(out.reentryPromptTemplate);
    return out;
}

QJsonValue ValueCodec<TolvarConfig>::encode(const TolvarConfig &config)
{
    QJsonObject object;
    std::apply([&](const auto &...fields) { (detail::encodeField(object, fields, config), ...); },
               TolvarConfig::jsonFields());
    return object;
}

} // namespace tolvar::json

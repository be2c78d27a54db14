/*
 * Turns a free-form agent answer into a report by trying strict readings before loose ones.
 * decodeReport hands the whole text, then the objects cut out by allBalancedObjects, then the
 * inside of a fence to decodeNormalized, which parses, retypes quoted values by their key and
 * decodes the result. When none of these gives a report, rescueScalars searches the raw text by
 * pattern. The static key sets and compiled patterns are built on first use and only read
 * afterwards, which lets calls overlap on several threads.
 */
#include "Services/Agents/JSONRepair.h"

#include "Models/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include "Services/Core/TolvarLogger.h"

namespace tolvar::JSONRepair {

namespace {

// Keys whose quoted integers become numbers, at any depth: the report's
// scores, the demand score and "v" of score entries and dimensions.
const QSet<QString> &intKeys()
{
    static const QSet<QString> keys{QStringLiteral("overall_gem_score"), QStringLiteral("recency"),
                                    QStringLiteral("progress"),          QStringLiteral("impact"),
                                    QStringLiteral("effort_to_complete"), QStringLiteral("resumption_ease"),
                                    QStringLiteral("demand_score"),      QStringLiteral("v")};
    return keys;
}

// Keys whose quoted booleans become booleans: the flags of "last_state" and
// "roadmap" entries.
const QSet<QString> &boolKeys()
{
    static const QSet<QString> keys{QStringLiteral("wip"), QStringLiteral("next")};
    return keys;
}

// Rebuilds the value recursively and passes down the key each member stands under; the key is null
// for the root and for list elements. {"v": "7"} becomes {"v": 7}, while {"name": "7"} stays as it
// is. The pointer is read only during the call, so the address of the caller's local key is
// enough.
QJsonValue normalize(const QJsonValue &value, const QString *key)
{
    if (value.isString()) {
        const QString text = value.toString();
        // Text that is no integer falls through and is returned unchanged; whether it fits the
        // field is left to the decoder.
        if (key && intKeys().contains(*key)) {
            if (const auto number = Text::parseDecimalInteger(text))
                return QJsonValue(*number);
        }
        if (key && boolKeys().contains(*key)) {
            // Lower-casing lets "True" and "FALSE" count as well; another word, such as "yes",
            // stays text.
            const QString lower = text.toLower();
            if (lower == QLatin1String("true"))
                return true;
            if (lower == QLatin1String("false"))
                return false;
        }
        return value;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString childKey = it.key();
            out.insert(childKey, normalize(it.value(), &childKey));
        }
        return out;
    }
    if (value.isArray()) {
        // List elements stand under no key: a quoted number directly in a
        // list stays text, an object in a list is walked normally.
        const QJsonArray array = value.toArray();
        QJsonArray out;
        for (const QJsonValue &element : array)
            out.append(normalize(element, nullptr));
        return out;
    }
    return value;
}

// Takes the candidate as one complete JSON document, so prose around an object makes it fail;
// callers cut the object out first.
std::optional<ReEntryReport> decodeNormalized(const QString &candidate)
{
    const QByteArray text = candidate.toUtf8();
    // An integer the codec could not read back exactly fails the candidate
    // here, before the parser rounds it into range.
    if (!json::integersInRange(text))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // A root array is kept as an array so that the object test below rejects it. doc.object()
    // would make it an empty object, which could pass as an empty report.
    const QJsonValue parsed = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    const QJsonValue normalized = normalize(parsed, nullptr);
    if (!normalized.isObject())
        return std::nullopt;
    // The record codec reads bytes, so the corrected tree is written out again before decoding.
    const QByteArray bytes = QJsonDocument(normalized.toObject()).toJson(QJsonDocument::Compact);
    return json::decodeBytes<ReEntryReport>(bytes);
}

// Tests presence, not value: a score of 0 is enough. Without this test a small object quoted in
// the prose, such as {"a": 1}, could decode to a report without fields and win over the real one
// further on.
bool isSubstantial(const ReEntryReport &report)
{
    return report.overallGemScore || report.vision || report.threads || report.architecture || report.roadmap
           || report.dimensions;
}

// The pattern starts with the opening quote and the tail with the closing one, so a key matches
// only as a whole: "progress" is not found inside "my_progress".
QRegularExpression fieldPattern(const char *key, const QString &tail)
{
    return QRegularExpression(QLatin1Char('"') + QRegularExpression::escape(QLatin1String(key)) + tail);
}

// The first match of the key's pattern anywhere in the text, capture 1.
std::optional<QString> firstCapture(const QRegularExpression &pattern, const QString &text)
{
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// The capture is either a string literal with its quotes or a bare integer, which passes through
// unchanged. The literal "say \"hi\"" comes out as say "hi".
QString cleanedRescuedText(QString capture)
{
    // A string literal loses exactly its enclosing quotes, so a value that
    // ends in an escaped quote keeps that quote.
    if (capture.size() >= 2 && capture.startsWith(QLatin1Char('"')) && capture.endsWith(QLatin1Char('"')))
        capture = capture.mid(1, capture.size() - 2);
    capture.replace(QLatin1String("\\\""), QLatin1String("\""));
    capture.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return capture;
}

} // namespace

// Walks the text once with a brace depth and two string flags. In x {"a": {"b": "}"}} y the depth
// goes 1, 2, 1, 0: the brace inside the string is not counted, and the result is the one entry
// {"a": {"b": "}"}}.
QStringList allBalancedObjects(const QString &text)
{
    QStringList objects;
    QString current;
    int depth = 0;
    bool inString = false;
    bool escapePending = false;

    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        // One code point: a surrogate pair is taken whole.
        const qsizetype width =
            text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QStringView ch = QStringView(text).mid(i, width);
        // For a surrogate pair c is 0, which equals none of the characters tested below, so inside
        // an object the pair is copied unchanged.
        const char16_t c = width == 1 ? text.at(i).unicode() : 0;
        i += width;

        // Quotes are not looked at between objects, so an unpaired quote in the prose cannot
        // switch inString on.
        if (depth == 0) {
            if (c == u'{') {
                current = QStringLiteral("{");
                depth = 1;
            }
            continue;
        }
        if (escapePending) {
            current += ch;
            escapePending = false;
        } else if (inString && c == u'\\') {
            current += ch;
            escapePending = true;
        } else if (c == u'"') {
            inString = !inString;
            current += ch;
        } else if (inString) {
            // Outside strings these characters are ordinary JSON whitespace and are copied as they
            // are.
            if (c == u'\n')
                current += QLatin1String("\\n");
            else if (c == u'\r')
                current += QLatin1String("\\r");
            else if (c == u'\t')
                current += QLatin1String("\\t");
            else
                current += ch;
        } else if (c == u'{') {
            ++depth;
            current += ch;
        } else if (c == u'}') {
            --depth;
            current += ch;
            if (depth == 0) {
                // Only the return to depth 0 adds an entry, so nested objects appear inside their
                // parent and not on their own.
                objects << current;
                current.clear();
                inString = false;
                escapePending = false;
            }
        } else {
            current += ch;
        }
    }
    return objects;
}

std::optional<QString> extractJSON(const QString &text)
{
    const QString fence = QStringLiteral("```");
    const QString jsonFence = QStringLiteral("```json");

    // Returns its own copy of the text, not a view. "```json {} ```" gives "{}"; line breaks next
    // to the fences stay, and a JSON parser skips them.
    auto trimmedInner = [](QStringView inner) {
        qsizetype begin = 0;
        qsizetype end = inner.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (begin < end && blank(inner.at(begin)))
            ++begin;
        while (end > begin && blank(inner.at(end - 1)))
            --end;
        return inner.mid(begin, end - begin).toString();
    };

    const qsizetype open = text.indexOf(jsonFence);
    if (open >= 0) {
        const qsizetype start = open + jsonFence.size();
        const qsizetype close = text.indexOf(fence, start);
        if (close >= 0)
            return trimmedInner(QStringView(text).mid(start, close - start));
    }
    // Also reached when a "```json" fence has no closing fence: a complete block earlier in the
    // text can still be returned then.
    const qsizetype first = text.indexOf(fence);
    if (first < 0)
        return std::nullopt;
    // The search goes on behind the first fence, or it would find the same one again.
    const qsizetype start = first + fence.size();
    const qsizetype next = text.indexOf(fence, start);
    if (next < 0)
        return std::nullopt;
    return trimmedInner(QStringView(text).mid(start, next - start));
}

std::optional<ReEntryReport> rescueScalars(const QString &text)
{
    static const QString numberTail = QStringLiteral("\":\\s*(-?\\d+)");
    // Takes a complete string literal or a bare integer, so "re_entry_effort": 30 gives the text
    // "30". A string the answer breaks off in has no closing quote and does not match, so no half
    // sentence is kept.
    static const QString textTail = QStringLiteral("\":\\s*(\"(?:[^\"\\\\]|\\\\.)*\"|-?\\d+)");

    struct NumberField {
        const char *key;
        std::optional<qint64> ReEntryReport::*member;
    };
    struct TextField {
        const char *key;
        std::optional<QString> ReEntryReport::*member;
    };
    using R = ReEntryReport;
    // The pattern lists below are built from these tables in order, and the loops rely on it:
    // pattern i belongs to entry i. The member pointers let one loop fill all fields of a kind.
    static const NumberField numberFields[] = {
        {"overall_gem_score", &R::overallGemScore}, {"recency", &R::recency}, {"progress", &R::progress},
        {"impact", &R::impact}, {"effort_to_complete", &R::effortToComplete}, {"resumption_ease", &R::resumptionEase}};
    static const TextField textFields[] = {{"ai_note", &R::aiNote},
                                           {"ai_suggestion", &R::aiSuggestion},
                                           {"re_entry_action", &R::reEntryAction},
                                           {"re_entry_why", &R::reEntryWhy},
                                           {"re_entry_effort", &R::reEntryEffort},
                                           {"vision", &R::vision},
                                           {"accent", &R::accent}};
    // Compiled once; matching a const pattern is safe from several threads.
    static const QList<QRegularExpression> numberPatterns = [] {
        QList<QRegularExpression> list;
        for (const NumberField &f : numberFields)
            list << fieldPattern(f.key, numberTail);
        return list;
    }();
    static const QList<QRegularExpression> textPatterns = [] {
        QList<QRegularExpression> list;
        for (const TextField &f : textFields)
            list << fieldPattern(f.key, textTail);
        return list;
    }();

    ReEntryReport report;
    for (qsizetype i = 0; i < numberPatterns.size(); ++i) {
        const auto digits = firstCapture(numberPatterns.at(i), text);
        if (!digits)
            continue;
        bool ok = false;
        const qint64 value = digits->toLongLong(&ok, 10);
        if (ok) // a run too long for 64 bits leaves the field absent
            report.*(numberFields[i].member) = value;
    }
    for (qsizetype i = 0; i < textPatterns.size(); ++i) {
        if (const auto capture = firstCapture(textPatterns.at(i), text))
            report.*(textFields[i].member) = cleanedRescuedText(*capture);
    }

    // Other fields alone, such as a lone accent, do not make a report.
    if (!report.overallGemScore && !report.vision)
        return std::nullopt;
    // A score of -1 in this message means that no score was found, only the vision.
    TolvarLogger::warn(QStringLiteral("JSONRepair: Dokument korrupt — Skalare gerettet (Score ")
                       + QString::number(report.overallGemScore.value_or(-1))
                       + QStringLiteral("), Deep-Felder teilweise verloren"));
    return report;
}

std::optional<ReEntryReport> decodeReport(const QString &answer)
{
    // The size is checked before anything is parsed or copied, which bounds the cost of all later
    // steps.
    if (!AnswerLimit::accepts(answer)) {
        TolvarLogger::warn(QStringLiteral("JSONRepair: Antwort über %1 Bytes — nicht gelesen")
                               .arg(AnswerLimit::kMaxAnswerBytes));
        return std::nullopt;
    }
    // A report that decodes but is not substantial is not returned yet, since a better candidate
    // may follow.
    if (auto whole = decodeNormalized(answer); whole && isSubstantial(*whole))
        return whole;
    const QStringList candidates = allBalancedObjects(answer);
    for (const QString &candidate : candidates) {
        if (auto report = decodeNormalized(candidate); report && isSubstantial(*report))
            return report;
    }
    // A block holding only {"ai_note": "x"} is passed over by both steps above for lack of
    // substance and is accepted here.
    if (const auto inner = extractJSON(answer)) {
        if (auto report = decodeNormalized(*inner))
            return report;
    }
    // This is also where an answer that stops in mid-document usually ends up: its outer brace
    // never closes, so it gives no balanced object.
    return rescueScalars(answer);
}

} // namespace tolvar::JSONRepair

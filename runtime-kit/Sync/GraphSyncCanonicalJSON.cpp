/*
 * Turns a JSON value tree into its canonical text by a recursive walk that appends to a single
 * string. stringify starts the walk, write picks the form by the value's kind, and object keys are
 * put in order before their members are written. Numbers go through numberText to a JavaScript
 * engine kept for the calling thread, with Qt's JSON writer behind it when the engine gives no
 * string. That engine is the state that outlives a call, and being thread-local it needs no lock.
 */
#include "Sync/GraphSyncCanonicalJSON.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Sync/GraphSyncJSONValue.h"

namespace halvik::GraphSyncCanonicalJSON {

namespace {

// The number is written as a one-element array and the brackets are cut off: 0.5 gives "[0.5]",
// and slice(1,-1) leaves "0.5".
const QString numberScript = QStringLiteral("JSON.stringify([__n]).slice(1,-1)");

// The number goes in as a global property, not as source text, so the engine alone decides its
// digits. An empty string means failure; it can't be mistaken for a result, since a number's text
// has at least one character.
QString evaluateNumber(QJSEngine &engine, double value)
{
    engine.globalObject().setProperty(QStringLiteral("__n"), value);
    const QJSValue result = engine.evaluate(numberScript);
    if (result.isError() || !result.isString())
        return QString();
    return result.toString();
}

// One engine per thread, made on first use. A QJSEngine belongs to the
// thread that made it, so it is never handed to another one. The script is
// compiled once per engine, as the body of a function of `__n`; evaluating
// it afresh for every number costs a compilation each time and gives the
// same text. At process exit, after the application object is gone, the
// main thread's engine is left to the system rather than torn down without
// its runtime.
struct ThreadEngine {
    QJSEngine *engine = nullptr;
    QJSValue function;
    // Set before the first attempt, so a thread whose script did not compile goes straight to the
    // fallback instead of building an engine for each number.
    bool tried = false;
    ~ThreadEngine()
    {
        if (engine && QCoreApplication::instance()) {
            // The function value belongs to the engine, so it is let go before the engine is
            // deleted.
            function = QJSValue();
            delete engine;
        }
    }
};
thread_local ThreadEngine threadEngine;

ThreadEngine *engineOfThisThread()
{
    if (!threadEngine.tried) {
        threadEngine.tried = true;
        auto engine = std::make_unique<QJSEngine>();
        // The outer parentheses make this an expression whose value is the function; without them
        // it would be a nameless declaration, which is a syntax error.
        QJSValue function = engine->evaluate(QStringLiteral("(function (__n) { return ") + numberScript + QStringLiteral("; })"));
        if (function.isCallable()) {
            threadEngine.function = function;
            // Ownership moves to the thread's record once the function is known to work. Otherwise
            // the unique_ptr frees the engine at the end of this block, and the null pointer tells
            // callers to fall back.
            threadEngine.engine = engine.release();
        }
    }
    return threadEngine.engine ? &threadEngine : nullptr;
}

void writeStringLiteral(QString &out, const QString &text)
{
    out.reserve(out.size() + text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case 0x08:
            out += QLatin1String("\\b");
            break;
        case 0x09:
            out += QLatin1String("\\t");
            break;
        case 0x0A:
            out += QLatin1String("\\n");
            break;
        case 0x0C:
            out += QLatin1String("\\f");
            break;
        case 0x0D:
            out += QLatin1String("\\r");
            break;
        case 0x22:
            out += QLatin1String("\\\"");
            break;
        case 0x5C:
            out += QLatin1String("\\\\");
            break;
        // JSON allows this character and the next one unescaped, but both belong to the fixed
        // escape set here.
        case 0x2028:
            out += QLatin1String("\\u2028");
            break;
        case 0x2029:
            out += QLatin1String("\\u2029");
            break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789ABCDEF";
                out += QLatin1String("\\u00");
                out += QLatin1Char(hex[(u >> 4) & 0xF]);
                out += QLatin1Char(hex[u & 0xF]);
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
}

bool allAscii(const GraphSyncJSONValue::Object &members)
{
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        for (const QChar c : it.key()) {
            if (c.unicode() >= 0x80)
                return false;
        }
    }
    return true;
}

void write(QString &out, const GraphSyncJSONValue &value)
{
    using Kind = GraphSyncJSONValue::Kind;
    switch (value.kind()) {
    case Kind::object: {
        const auto &members = value.objectValue();
        out += QLatin1Char('{');
        bool first = true;
        const auto writeMember = [&](const QString &key, const GraphSyncJSONValue &member) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeStringLiteral(out, key);
            out += QLatin1Char(':');
            write(out, member);
        };
        if (allAscii(members)) {
            // For ASCII keys QMap's UTF-16 order is already the byte order.
            for (auto it = members.cbegin(); it != members.cend(); ++it)
                writeMember(it.key(), it.value());
        } else {
            // UTF-16 order and byte order part ways above the surrogates: U+10000 starts with unit
            // 0xD800 and sorts before U+FF5E, while in UTF-8 its first byte 0xF0 comes after 0xEF.
            // The iterators stay valid because the members are not changed during the walk.
            std::vector<std::pair<QByteArray, GraphSyncJSONValue::Object::const_iterator>> order;
            order.reserve(size_t(members.size()));
            for (auto it = members.cbegin(); it != members.cend(); ++it)
                order.emplace_back(GraphSyncText::orderKey(it.key()), it);
            // Two different keys can share one order key, such as a composed and a decomposed
            // accent. The stable sort then keeps the map's own order, so the text stays the same
            // from run to run.
            std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            for (const auto &[key, it] : order)
                writeMember(it.key(), it.value());
        }
        out += QLatin1Char('}');
        return;
    }
    case Kind::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const GraphSyncJSONValue &element : value.arrayValue()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            write(out, element);
        }
        out += QLatin1Char(']');
        return;
    }
    case Kind::string:
        writeStringLiteral(out, value.stringValue());
        return;
    case Kind::number:
        // JSON has no infinity or NaN; null is also what JSON.stringify writes for them.
        if (std::isfinite(value.numberValue()))
            out += numberText(value.numberValue());
        else
            out += QLatin1String("null");
        return;
    case Kind::boolean:
        out += value.boolValue() ? QLatin1String("true") : QLatin1String("false");
        return;
    case Kind::null:
        out += QLatin1String("null");
        return;
    }
}

} // namespace

// The array gives QJsonDocument the container it needs at the top level; dropping the first and
// last character removes its brackets.
QString fallbackNumberText(double value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    const QString decoded = QString::fromUtf8(text);
    return decoded.mid(1, decoded.size() - 2);
}

// The engine writes 5.0 as 5, negative zero as 0 and 1e21 as 1e+21. A failed call falls through to
// Qt's writer for this number and leaves the engine in place for the next one.
QString numberText(double value)
{
    if (ThreadEngine *engine = engineOfThisThread()) {
        const QJSValue result = engine->function.call(QJSValueList{QJSValue(value)});
        if (!result.isError() && result.isString())
            return result.toString();
    }
    return fallbackNumberText(value);
}

QString numberTextWithFreshEngine(double value)
{
    QJSEngine engine;
    const QString text = evaluateNumber(engine, value);
    return text.isEmpty() ? fallbackNumberText(value) : text;
}

QString stringify(const GraphSyncJSONValue &value)
{
    QString out;
    write(out, value);
    return out;
}

QString stringify(const QVariant &node)
{
    return stringify(GraphSyncJSONValue::fromVariant(node));
}

} // namespace halvik::GraphSyncCanonicalJSON

#pragma once

#include <QString>
#include <QVariant>

namespace halvik {

class GraphSyncJSONValue;

// The one canonical text of a payload: keys sorted by the UTF-8 bytes of
// their NFC forms (written as held), no whitespace, a fixed escape set, and
// numbers as JavaScript's JSON.stringify writes them.
namespace GraphSyncCanonicalJSON {

QString stringify(const GraphSyncJSONValue &value);
// GraphSyncJSONValue::fromVariant, then stringify; throws GraphSyncJSONError.
QString stringify(const QVariant &node);

// The text of a finite number, from this thread's JavaScript engine (made
// on first use, reused, never shared between threads); Qt's JSON writer
// when no engine can be made.
QString numberText(double value);
// The same from a fresh engine for this one number: slower, for comparison.
QString numberTextWithFreshEngine(double value);
// Qt's JSON writer's text of a finite number.
QString fallbackNumberText(double value);

} // namespace GraphSyncCanonicalJSON
} // namespace halvik

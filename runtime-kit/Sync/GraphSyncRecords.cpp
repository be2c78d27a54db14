/*
 * Translates the three sync enums to and from their wire texts, and gives state rows their
 * equality and hash. The wireText overloads hold the only spellings. Parsing goes through lookUp,
 * which compares the input with wireText of each candidate, so both directions share one table.
 */
#include "Sync/GraphSyncRecords.h"

namespace halvik {

QString wireText(GraphSyncOperation value)
{
    switch (value) {
    case GraphSyncOperation::insert:
        return QStringLiteral("insert");
    case GraphSyncOperation::update:
        return QStringLiteral("update");
    // The value leaves the switch for the shared final return, which also answers for a number
    // outside the enumerators. With no default label, a compiler can still warn about an
    // enumerator left out.
    case GraphSyncOperation::delete_:
        break;
    }
    return QStringLiteral("delete");
}

QString wireText(GraphSyncStatus value)
{
    switch (value) {
    case GraphSyncStatus::inSync:
        return QStringLiteral("in_sync");
    case GraphSyncStatus::behind:
        return QStringLiteral("behind");
    case GraphSyncStatus::diverged:
        return QStringLiteral("diverged");
    case GraphSyncStatus::ahead:
        return QStringLiteral("ahead");
    case GraphSyncStatus::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString wireText(GraphSyncAction value)
{
    switch (value) {
    case GraphSyncAction::noop:
        return QStringLiteral("noop");
    case GraphSyncAction::pull:
        return QStringLiteral("pull");
    case GraphSyncAction::fullResync:
        return QStringLiteral("full_resync");
    case GraphSyncAction::hold:
        break;
    }
    return QStringLiteral("hold");
}

namespace {
// Returns the first candidate whose wire text equals the input, or nullopt for unknown or empty
// text.
template<typename E, size_t N>
std::optional<E> lookUp(const QString &text, const E (&cases)[N])
{
    for (const E value : cases) {
        if (wireText(value) == text)
            return value;
    }
    return std::nullopt;
}
} // namespace

template<>
std::optional<GraphSyncOperation> fromWireText<GraphSyncOperation>(const QString &text)
{
    // A new enumerator has to be added here as well as in wireText; otherwise it can be written
    // but not read back.
    static const GraphSyncOperation cases[] = {GraphSyncOperation::insert, GraphSyncOperation::update, GraphSyncOperation::delete_};
    return lookUp(text, cases);
}

template<>
std::optional<GraphSyncStatus> fromWireText<GraphSyncStatus>(const QString &text)
{
    static const GraphSyncStatus cases[] = {GraphSyncStatus::inSync, GraphSyncStatus::behind, GraphSyncStatus::diverged,
                                            GraphSyncStatus::ahead, GraphSyncStatus::unknown};
    return lookUp(text, cases);
}

template<>
std::optional<GraphSyncAction> fromWireText<GraphSyncAction>(const QString &text)
{
    static const GraphSyncAction cases[] = {GraphSyncAction::noop, GraphSyncAction::pull, GraphSyncAction::fullResync,
                                            GraphSyncAction::hold};
    return lookUp(text, cases);
}

bool GraphSyncStateRow::operator==(const GraphSyncStateRow &other) const
{
    // Texts are compared through GraphSyncText, not QString's own operator, so qHash must stay in
    // step: rows that are equal here need equal order keys there.
    return GraphSyncText::equal(tableName, other.tableName) && GraphSyncText::equal(rowKey, other.rowKey)
        && GraphSyncText::equal(payloadJson, other.payloadJson);
}

size_t qHash(const GraphSyncStateRow &row, size_t seed)
{
    return qHashMulti(seed, GraphSyncText::orderKey(row.tableName), GraphSyncText::orderKey(row.rowKey),
                      GraphSyncText::orderKey(row.payloadJson));
}

} // namespace halvik

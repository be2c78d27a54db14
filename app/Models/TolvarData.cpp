#include "Models/TolvarData.h"

#include "Models/Dates.h"

namespace tolvar {

std::optional<QDateTime> RecordTime::decode(const QJsonValue &v)
{
    // The shared ISO reader also takes numeric offsets; the record's form
    // is UTC with Z only.
    if (!v.isString() || !v.toString().endsWith(QLatin1Char('Z')))
        return std::nullopt;
    return Dates::parseIso(v.toString());
}

QJsonValue RecordTime::encode(const QDateTime &when)
{
    return Dates::toIso(when);
}

std::optional<ScanStamp> &ScanStatus::stamp(ScanTier tier)
{
    switch (tier) {
    case ScanTier::Git:
        return git;
    case ScanTier::Fast:
        return fast;
    case ScanTier::Deep:
        return deep;
    case ScanTier::Capability:
        return capability;
    }
    Q_UNREACHABLE();
    return git;
}

const std::optional<ScanStamp> &ScanStatus::stamp(ScanTier tier) const
{
    return const_cast<ScanStatus *>(this)->stamp(tier);
}

} // namespace tolvar

#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vnk {

struct TesterPointsResult {
    qint64 totalPoints = 0;
    std::optional<qint64> rank;
    std::optional<qint64> totalRankedTesters;
    std::optional<double> percentile;
    static TesterPointsResult decode(const QJsonValue &value); // throws DecodeError
    QJsonObject encode() const;
};

enum class DemandAnswer { Yes, Maybe, No };
QString rawValue(DemandAnswer answer);
std::optional<DemandAnswer> demandAnswerFrom(const QString &text);
QList<DemandAnswer> allDemandAnswers();

// The body of a demand signal (snake_case keys). Built only with a session:
// the given id, else the open session's, else missingActiveSession.
struct DemandSignalBody {
    QString sessionId;
    DemandAnswer wouldUse = DemandAnswer::Maybe;
    DemandAnswer wouldPay = DemandAnswer::Maybe;
    DemandAnswer wouldRecommend = DemandAnswer::Maybe;
    std::optional<QString> comment;

    // Trims the comment of blanks and line breaks and drops it when empty.
    static DemandSignalBody build(DemandAnswer wouldUse, DemandAnswer wouldPay, DemandAnswer wouldRecommend,
                                  std::optional<QString> comment, std::optional<QString> sessionId,
                                  std::optional<QString> openSessionId); // throws VantelKitError
    QJsonObject encode() const;
};

struct DemandSignalResponse {
    bool ok = false;
    std::optional<QString> projectId;
    static DemandSignalResponse decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct RegisterDeviceResponse {
    QString id;
    QString deviceToken;
    QString deviceType;
    static RegisterDeviceResponse decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct FeedbackResponse {
    QString id;
    QString status;
    std::optional<QString> message;
    static FeedbackResponse decode(const QJsonValue &value);
    QJsonObject encode() const;
};

} // namespace vnk

/*
 * Builds the HTTP status errors and words an error in two ways: describe gives the case with its
 * payload, what() the bare case name.
 */
#include "Core/KitErrors.h"

#include <QStringDecoder>

namespace vnk {

VantelKitError VantelKitError::httpStatus(int code, QString body)
{
    return VantelKitError(Case::HttpStatus, code, std::move(body));
}

VantelKitError VantelKitError::httpStatusFromBody(int code, const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs in this conversion to QString, so hasError means something only after it.
    // One bad byte drops the whole text, while the status code is kept.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        text.clear();
    return httpStatus(code, text);
}

QString VantelKitError::describe() const
{
    switch (m_case) {
    case Case::HttpStatus: {
        QString quoted = m_body;
        // Backslashes are doubled first; the other way round, those added before quotes would be
        // doubled too. The body a"b comes out as a\"b.
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        // The body goes in last, so a "%1" inside it is left as it is.
        return QStringLiteral("httpStatus(%1, \"%2\")").arg(m_status).arg(quoted);
    }
    case Case::InvalidURL:
        return QStringLiteral("invalidURL");
    case Case::InvalidHTTPResponse:
        return QStringLiteral("invalidHTTPResponse");
    case Case::MissingActiveSession:
        return QStringLiteral("missingActiveSession");
    }
    return QString();
}

// Returns literals, so nothing is allocated and the pointer outlives the error.
const char *VantelKitError::what() const noexcept
{
    switch (m_case) {
    case Case::HttpStatus:
        return "httpStatus";
    case Case::InvalidURL:
        return "invalidURL";
    case Case::InvalidHTTPResponse:
        return "invalidHTTPResponse";
    case Case::MissingActiveSession:
        return "missingActiveSession";
    }
    return "VantelKitError";
}

} // namespace vnk

#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace vnk {

// The kit's own error: four cases, compared by case and payload, without a
// message of its own (whoever shows it to a person words it). `what()` only
// names the case so logs and the probe can tell them apart.
class VantelKitError : public std::exception
{
public:
    enum class Case { HttpStatus, InvalidURL, InvalidHTTPResponse, MissingActiveSession };

    static VantelKitError httpStatus(int code, QString body);
    // The body as UTF-8 text, or "" when the bytes are not valid UTF-8.
    static VantelKitError httpStatusFromBody(int code, const QByteArray &body);
    static VantelKitError invalidURL() { return VantelKitError(Case::InvalidURL); }
    static VantelKitError invalidHTTPResponse() { return VantelKitError(Case::InvalidHTTPResponse); }
    static VantelKitError missingActiveSession() { return VantelKitError(Case::MissingActiveSession); }

    Case kind() const { return m_case; }
    int statusCode() const { return m_status; }
    const QString &body() const { return m_body; }

    bool operator==(const VantelKitError &other) const
    {
        return m_case == other.m_case && m_status == other.m_status && m_body == other.m_body;
    }

    // The textual form kept as an outbox row's last error, e.g.
    // `httpStatus(503, "busy")`.
    QString describe() const;
    const char *what() const noexcept override;

private:
    explicit VantelKitError(Case c, int status = 0, QString body = QString())
        : m_case(c), m_status(status), m_body(std::move(body))
    {
    }
    Case m_case;
    int m_status;
    QString m_body;
};

// A request that ended without an HTTP response: refused, reset, DNS, time-out, TLS.
class TransportError : public std::runtime_error
{
public:
    explicit TransportError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// Bytes that are no valid record; the text names the key that failed.
class DecodeError : public std::runtime_error
{
public:
    explicit DecodeError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// A stored value's file that is no regular file (a link, a pipe, a device)
// or larger than its key's cap: never read, counted as undecodable.
class RefusedFileError : public DecodeError
{
public:
    RefusedFileError(const QString &text, bool oversized) : DecodeError(text), m_oversized(oversized) {}
    // A regular file, only too large: it can be kept aside without reading it.
    bool oversized() const { return m_oversized; }

private:
    bool m_oversized;
};

// The file system refused a read, write, removal or folder creation.
class StorageError : public std::runtime_error
{
public:
    explicit StorageError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

} // namespace vnk

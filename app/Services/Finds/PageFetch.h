#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

// The page behind a find's link, fetched as a browser would: it sends no
// credentials, so it follows redirects to other origins too, but only a few,
// only to http(s) and never into the user's own machine or network. The
// address the user copied is fetched whatever it names (a local development
// server included); only where a redirect leads is checked. Every other
// HTTP client of the app keeps to its same-origin redirects.
namespace tolvar::PageFetch {

// Only http and https addresses with a host are fetched or opened.
bool isWebAddress(const QUrl &url);

// Whether a redirect may lead to this address: an IPv4 address only when
// it is globally routable (not loopback, private, shared, link-local,
// unspecified, multicast, reserved, documentation or benchmarking); an IPv6
// address not loopback, link-local, unique or site local, multicast or
// unspecified. An IPv4 address inside IPv6 (mapped, NAT64, 6to4) counts as
// that IPv4 address.
bool isPublicAddress(const QHostAddress &address);

// The body of the page at `url`, at most 2 MiB (a body cut there loses a
// UTF-8 character cut in half). Any completed answer counts, error pages
// included; empty when the address is no web address, the request fails
// or times out, or a redirect is refused (more than five, to another
// scheme, or to an address that is not public).
QCoro::Task<QByteArray> body(QUrl url);

// The host look-up of redirect targets: the host's addresses, or none when
// it cannot be resolved.
using Resolver = std::function<std::optional<QList<QHostAddress>>(const QString &host)>;
// Replaces the system's look-up (tests); an empty function restores it.
void setResolver(Resolver resolver);

} // namespace tolvar::PageFetch

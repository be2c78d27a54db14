#pragma once

#include <QList>
#include <QUrl>

namespace tolvar {

// Hands an address to the desktop to open with its default application.
// The store passes only http and https addresses; the desktop one sits over
// Workspace::openUrl, headless runs record the addresses.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // False when nothing could be started for the address.
    virtual bool open(const QUrl &url) = 0;
};

// Opens nothing and keeps every address it was given, in order.
class RecordingUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override
    {
        m_opened.append(url);
        return true;
    }
    const QList<QUrl> &opened() const { return m_opened; }

private:
    QList<QUrl> m_opened;
};

} // namespace tolvar

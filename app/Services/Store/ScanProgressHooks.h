#pragma once

namespace tolvar {

class TolvarStore;

// The single scan progress window, as the store's passes see it: a pass
// opens it on the store and closes it (clearing its single-instance
// reference) when it ends. The window itself lives in the view layer.
class ScanProgressHooks
{
public:
    virtual ~ScanProgressHooks() = default;
    // Shows the window on the store's scan state, or raises it when it is open.
    virtual void show(TolvarStore &store) = 0;
    // Closes the window when one is open; nothing otherwise.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// Headless: no window, only the open state and a count of each call.
class RecordingScanProgressHooks final : public ScanProgressHooks
{
public:
    void show(TolvarStore &) override
    {
        ++m_shows;
        m_open = true;
    }
    void close() override
    {
        if (!m_open)
            return;
        ++m_closes;
        m_open = false;
    }
    bool isOpen() const override { return m_open; }

    int shows() const { return m_shows; }
    int closes() const { return m_closes; }

private:
    bool m_open = false;
    int m_shows = 0;
    int m_closes = 0;
};

} // namespace tolvar

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tolvar {

// The system clipboard as the store uses it: its plain text, and replacing
// its whole content with one text. The desktop one sits over QClipboard;
// headless runs keep the text in memory.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // The plain text on the clipboard; none when it holds no text.
    virtual std::optional<QString> text() const = 0;
    // Clears every format on the clipboard, then puts `text` on it as
    // plain text.
    virtual void setText(const QString &text) = 0;
};

// An in-memory clipboard for tests and the probe; it remembers every text
// put on it, in order.
class RecordingClipboard final : public Clipboard
{
public:
    explicit RecordingClipboard(std::optional<QString> text = std::nullopt) : m_text(std::move(text)) {}

    std::optional<QString> text() const override { return m_text; }
    void setText(const QString &text) override
    {
        m_text = text;
        m_written.append(text);
    }

    // What the user would have copied (not counted as a write).
    void setUserText(std::optional<QString> text) { m_text = std::move(text); }
    const QStringList &written() const { return m_written; }

private:
    std::optional<QString> m_text;
    QStringList m_written;
};

} // namespace tolvar

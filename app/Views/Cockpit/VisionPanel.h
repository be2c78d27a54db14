#pragma once

#include <QString>
#include <optional>

#include "Views/Kit/DesignKit.h"

class QLabel;

namespace tolvar {

// "Vision" over the report's vision (body, secondary colour, plain text),
// or "—" without one.
class VisionPanel : public Panel
{
    Q_OBJECT
public:
    explicit VisionPanel(const std::optional<QString> &vision, QWidget *parent = nullptr);

    QString text() const;

private:
    QLabel *m_text;
};

} // namespace tolvar

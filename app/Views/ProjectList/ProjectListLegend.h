#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>

namespace tolvar {

// The legend popup of the project list: what the badges, colours and
// columns of the table mean. 340 × 420, scrolling, closed by a click
// outside it; `closed` fires whenever it goes away.
class ProjectListLegend : public QFrame
{
    Q_OBJECT
public:
    explicit ProjectListLegend(QWidget *parent = nullptr);

    static constexpr int kWidth = 340;
    static constexpr int kHeight = 420;

    // Every text top to bottom.
    QStringList lines() const;
    // One entry per row of a section: section title, symbol, text.
    struct Row {
        QString section;
        QString symbol;
        QString text;
    };
    QList<Row> rows() const;

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *m_content;
};

} // namespace tolvar

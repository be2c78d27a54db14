#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>

#include "Models/ReEntryReport.h"
#include "Services/Store/TolvarStore.h"

class QLabel;

namespace tolvar {

// A text (caption, medium, white) on a capsule of frosted glass, insets
// 10 × 4. Qt has no glass material: a translucent white fill with a light
// rim lets the colour behind show through.
class GlassChip : public QWidget
{
    Q_OBJECT
public:
    explicit GlassChip(const QString &text, QWidget *parent = nullptr);
    QString text() const;
    // Shows `text` in place: a list that reuses the chip keeps the widget.
    void setText(const QString &text);

    // On a light card (the finds and portfolio windows) the white glass
    // would vanish: there the capsule is a translucent slate instead, so the
    // white text stays readable. Off by default (the hero's look).
    void setOnLightSurface(bool light);
    bool isOnLightSurface() const { return m_onLight; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
    bool m_onLight = false;
};

// A label over a value, centred, 1 point apart, in white on the hero.
class HeroStat : public QWidget
{
    Q_OBJECT
public:
    HeroStat(const QString &label, const QString &value, QWidget *parent = nullptr);
    QString label() const;
    QString value() const;

private:
    QLabel *m_label;
    QLabel *m_value;
};

// A capsule button of the hero: white with dark text when prominent,
// translucent white with white text and a light rim otherwise. Its
// accessible name is its title.
class HeroButton : public QAbstractButton
{
    Q_OBJECT
public:
    HeroButton(const QString &title, const QString &icon, bool prominent, std::function<void()> action,
               QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    bool isProminent() const { return m_prominent; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString m_icon;
    bool m_prominent;
    bool m_showsFocus = false;
};

// The large card at the top of the overview: where to pick the project up,
// why, at what effort, three figures and the two buttons that start the
// comeback. Coloured with the project's accent; it reads only the report
// and the project, and its buttons call the actions handed in.
class HeroSection : public QWidget
{
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString &path)> openEditor;
        std::function<void(const QString &path, const QString &action, const QString &tool)> startAgent;
    };

    HeroSection(const ReEntryReport &report, const TolvarStore::FolderCache &project, const QString &agentName,
                const QString &agentTool, Actions actions, QWidget *parent = nullptr);

    QColor cardColor() const { return m_color; }
    QString caption() const;
    QString actionLine() const;
    QString reasonLine() const;
    QString chipText() const;
    QList<HeroStat *> stats() const { return m_stats; }
    QList<HeroButton *> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QLabel *m_caption;
    QLabel *m_action;
    QLabel *m_reason;
    GlassChip *m_chip;
    QList<HeroStat *> m_stats;
    QList<HeroButton *> m_buttons;
};

} // namespace tolvar

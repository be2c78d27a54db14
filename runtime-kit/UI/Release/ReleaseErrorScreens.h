#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "Config/HalvikRunAppConfig.h"
#include "Core/ErrorObserver.h"

class QPropertyAnimation;
class QStackedLayout;

namespace halvik {



// The kit's own symbols, drawn for a square of `size`.
enum class ErrorSymbol { exclamationTriangleFill, xmarkCircle, arrowClockwise };

// A painted symbol in a box of its own; `offset` moves it up or down.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    SymbolView(ErrorSymbol symbol, int size, QWidget *parent = nullptr);
    void setFill(QColor top, QColor bottom);
    void setOffset(qreal offset);
    qreal offset() const { return m_offset; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ErrorSymbol m_symbol;
    int m_size;
    QColor m_top;
    QColor m_bottom;
    qreal m_offset = 0;
    int m_room = 0;

    friend class FriendlyErrorScreen;
};

// The one button of every design: a capsule or a prominent bar, drawn by
// the kit, no platform chrome.
class ErrorScreenButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { capsule, prominent };
    ErrorScreenButton(const QString &text, bool withSymbol, Look look, QColor leading, QColor trailing, QFont font,
                      QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_withSymbol;
    Look m_look;
    QColor m_leading;
    QColor m_trailing;
};

// The friendly design: a warm gradient, a bobbing warning sign.
class FriendlyErrorScreen : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal bounceProgress READ bounceProgress WRITE setBounceProgress)
public:
    explicit FriendlyErrorScreen(std::function<void()> onRetry, QWidget *parent = nullptr);

    bool bouncing() const { return m_bouncing; }
    qreal bounceProgress() const { return m_bounceProgress; }
    void setBounceProgress(qreal progress);
    // How far the icon is moved up now, 0 to 8.
    qreal iconLift() const;
    QPropertyAnimation *animation() const { return m_animation; }
    ErrorScreenButton *button() const { return m_button; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onRetry;
    bool m_bouncing = false;
    qreal m_bounceProgress = 0;
    SymbolView *m_icon = nullptr;
    ErrorScreenButton *m_button = nullptr;
    QPropertyAnimation *m_animation = nullptr;
};

// The minimal design: the window's own background, no animation.
class MinimalErrorScreen : public QWidget
{
    Q_OBJECT
public:
    explicit MinimalErrorScreen(std::function<void()> onRetry, QWidget *parent = nullptr);
    ErrorScreenButton *button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onRetry;
    ErrorScreenButton *m_button = nullptr;
};

// The cloud and the pulsing lightning bolt of the illustrated design.
class IllustrationView : public QWidget
{
    Q_OBJECT
public:
    explicit IllustrationView(QWidget *parent = nullptr);
    void setPhase(double phase);
    double phase() const { return m_phase; }
    QSize sizeHint() const override { return {200, 160}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_phase = 0;
};

// The illustrated design: a cool gradient and a drawing.
class IllustratedErrorScreen : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal phaseProgress READ phaseProgress WRITE setPhaseProgress)
public:
    explicit IllustratedErrorScreen(std::function<void()> onRetry, QWidget *parent = nullptr);

    qreal phaseProgress() const { return m_phaseProgress; }
    void setPhaseProgress(qreal progress);
    // 0 to π, eased.
    double phase() const;
    QPropertyAnimation *animation() const { return m_animation; }
    ErrorScreenButton *button() const { return m_button; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onRetry;
    qreal m_phaseProgress = 0;
    IllustrationView *m_picture = nullptr;
    ErrorScreenButton *m_button = nullptr;
    QPropertyAnimation *m_animation = nullptr;
};

// Picks the design from the kit's settings each time it is shown; the
// friendly one when the kit is not configured.
class ReleaseErrorScreen : public QWidget
{
    Q_OBJECT
public:
    ReleaseErrorScreen(ErrorObserver *observer, std::function<void()> onRetry, QWidget *parent = nullptr);

    ReleaseScreenVariant variant() const { return m_variant; }
    QWidget *design() const { return m_design; }
    ErrorScreenButton *button() const;
    ErrorObserver *observer() const { return m_observer; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    static ReleaseScreenVariant currentVariant();
    void build(ReleaseScreenVariant variant);

    QPointer<ErrorObserver> m_observer;
    std::function<void()> m_onRetry;
    ReleaseScreenVariant m_variant = ReleaseScreenVariant::friendly;
    QStackedLayout *m_layout = nullptr;
    QWidget *m_design = nullptr;
};

} // namespace halvik

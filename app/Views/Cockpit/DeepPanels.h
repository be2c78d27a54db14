#pragma once

// The cards of what the deep analysis found: open threads, architecture
// layers, the stack with its history and the numbered roadmap. Every list
// is shown whole and in the agent's order.

#include <QList>
#include <QStringList>

#include "Models/ReportParts.h"
#include "Views/Kit/DesignKit.h"

namespace tolvar {

class ThreadsPanel : public Panel
{
    Q_OBJECT
public:
    explicit ThreadsPanel(QList<OpenThread> threads, QWidget *parent = nullptr);
    const QList<OpenThread> &threads() const { return m_threads; }

private:
    QList<OpenThread> m_threads;
};

class ArchPanel : public Panel
{
    Q_OBJECT
public:
    explicit ArchPanel(QList<ArchLayer> layers, QWidget *parent = nullptr);
    const QList<ArchLayer> &layers() const { return m_layers; }

private:
    QList<ArchLayer> m_layers;
};

class StackPanel : public Panel
{
    Q_OBJECT
public:
    StackPanel(QList<StackItem> stack, QStringList history, QWidget *parent = nullptr);
    const QList<StackItem> &stack() const { return m_stack; }
    const QStringList &history() const { return m_history; }

private:
    QList<StackItem> m_stack;
    QStringList m_history;
};

// No title: one entry per item, a numbered badge (blue for the next
// steps) beside title, tag pill and description.
class RoadmapPanel : public Panel
{
    Q_OBJECT
public:
    explicit RoadmapPanel(QList<RoadmapItem> items, QWidget *parent = nullptr);
    const QList<RoadmapItem> &items() const { return m_items; }

private:
    QList<RoadmapItem> m_items;
};

} // namespace tolvar

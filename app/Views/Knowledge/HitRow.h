#pragma once

#include <QWidget>
#include <optional>

#include "Models/AnalysisRecords.h"

namespace tolvar {

class TolvarStore;

// One capability with its project: name, detail and tag chips on the
// left; the project's name, the match in percent (when there is one) and
// the file manager and editor buttons on the right. Shared by the search
// results and the tag detail. Agent-written texts are plain text.
class HitRow : public QWidget
{
    Q_OBJECT
public:
    HitRow(TolvarStore &store, QString project, QString path, Capability capability, std::optional<int> relevance,
           QWidget *parent = nullptr);

    const QString &project() const { return m_project; }
    const QString &path() const { return m_path; }
    const Capability &capability() const { return m_capability; }
    std::optional<int> relevance() const { return m_relevance; }

    // The score as whole percent: truncated, clamped to 0…100.
    static int relevanceOf(float score);

private:
    TolvarStore &m_store;
    QString m_project;
    QString m_path;
    Capability m_capability;
    std::optional<int> m_relevance;
};

} // namespace tolvar

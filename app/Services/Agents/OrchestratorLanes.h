#pragma once

#include <QString>
#include <array>

namespace tolvar {
class ProjectContext;
}

// The focused questions the agent orchestrator asks jcode about a project.
// A lane's prompt is its role text, the project context cut to the lane's
// byte budget, for some lanes the git line, and the answer format the agent
// must fill. The texts are German and kept byte for byte; the tests compare
// them with fixture copies.
namespace tolvar::OrchestratorLanes {

enum class Lane { Vision, Architecture, Roadmap, Threads, Capabilities, Demand };

// The five lanes of a deep analysis, in the order they are started. The
// demand lane only serves the demand verdict.
inline constexpr std::array<Lane, 5> kDeepLanes{Lane::Vision, Lane::Architecture, Lane::Roadmap, Lane::Threads,
                                                 Lane::Capabilities};

// The name a lane goes by in the deep analysis's log line ("vision", ...);
// empty for the demand lane, which has none.
QString name(Lane lane);

// The role text, ending with two line feeds.
QString roleText(Lane lane);

// The answer format, beginning with two line feeds and ending without one.
QString answerFormat(Lane lane);

// The most of the project context the lane's prompt embeds, in UTF-8 bytes.
qsizetype contextBytes(Lane lane);

// Whether the prompt carries the git line.
bool takesGitLine(Lane lane);

// The whole prompt: role text, context, ["\n\nGit: " and the git line], format.
QString prompt(Lane lane, const ProjectContext &context, const QString &gitLine);

} // namespace tolvar::OrchestratorLanes

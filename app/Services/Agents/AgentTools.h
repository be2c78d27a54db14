#pragma once

#include <QString>
#include <QStringList>

// What the outside coding-agent tools (jcode, kimi) offer: their command
// lines in one-prompt and protocol mode. The tools themselves are outside
// programs; each caller decides time-outs and how to read the answer.
namespace tolvar::AgentTools {

// How a jcode run may touch the project: deep runs read the project folder
// themselves, every other run has no tools at all.
enum class JcodeTools { None, ReadOnly };

// jcode one-shot mode: "run", "--model" M, ["--provider" P unless P is
// "auto" or empty], the tool choice, "--json", "--quiet", "--no-update", the
// prompt last. Standard output is one JSON object whose "text" member is
// the answer.
QStringList jcodeRunArguments(const QString &model, const QString &provider, JcodeTools tools, const QString &prompt);

// kimi one-shot mode: "-p" PROMPT "--output-format" "text" ["-m" M when M is
// not empty]. The whole standard output is the answer.
QStringList kimiRunArguments(const QString &prompt, const QString &model);

// Protocol mode (newline-delimited JSON-RPC on standard input and output).
QStringList jcodeProtocolArguments(const QString &provider);
QStringList kimiProtocolArguments();

// The provider word that means "let jcode choose".
inline const QString kAutoProvider = QStringLiteral("auto");

} // namespace tolvar::AgentTools

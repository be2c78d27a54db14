#pragma once

// Shared by the tests of the store's single-project analyses: a fake jcode
// that tells the analyses apart by their prompt, keeps each prompt and
// answers from canned files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "StoreTestSupport.h"
#include "TempHome.h"

namespace tolvar::testing {

// Stands in for jcode. The prompt (the last argument) names the kind of
// run by its first line: deep, potential, audit, demand, setup, marketing;
// any other run (the warm-up) prints an empty answer. A run of kind K
// appends K to "calls", keeps its prompt as "prompt.K" and its working
// folder as "cwd.K", waits while "hold.K" exists, then prints "err.K" to
// standard error and fails when that file exists, else prints "answer.K"
// (already in jcode's envelope), else an empty answer.
inline QByteArray fakeAnalysisJcode()
{
    return R"sh(#!/bin/sh
dir="$FAKE_JCODE_DIR"
for prompt; do :; done
first=$(printf '%s\n' "$prompt" | head -n 1)
case "$first" in
  "Du bist Tolvar, ein Projekt-Wiedereinstiegs"*) kind=deep ;;
  "Du bist Tolvar, ein ehrlicher Startup"*) kind=potential ;;
  "Du bist ein knallharter Code-Reviewer"*) kind=audit ;;
  "Du bist Strobian, ein ehrlicher Sparringspartner"*) kind=demand ;;
  "Du bist ein pragmatischer Release"*) kind=setup ;;
  "Du bist Tolvar, ein pragmatischer Launch"*) kind=marketing ;;
  *) printf '{"text":""}'; exit 0 ;;
esac
printf '%s\n' "$kind" >> "$dir/calls"
printf '%s' "$prompt" > "$dir/prompt.$kind"
pwd > "$dir/cwd.$kind"
while [ -f "$dir/hold.$kind" ]; do sleep 0.05; done
if [ -f "$dir/err.$kind" ]; then cat "$dir/err.$kind" >&2; exit 1; fi
if [ -f "$dir/answer.$kind" ]; then cat "$dir/answer.$kind"; else printf '{"text":""}'; fi
exit 0
)sh";
}

// The fake's folder and its files.
class FakeAnalysisAgent
{
public:
    FakeAnalysisAgent(const TempHome &home, const QString &folder) : m_home(home), m_dir(folder)
    {
        qputenv("FAKE_JCODE_DIR", m_dir.toUtf8());
    }

    // An empty folder and the script in place (or, `installed` false, no
    // jcode at all).
    void reset(bool installed = true) const
    {
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        if (installed)
            m_home.writeScript(QStringLiteral("jcode"), fakeAnalysisJcode());
        else
            QFile::remove(m_home.bin() + QStringLiteral("/jcode"));
    }
    // The agent's answer text for a kind, wrapped in jcode's envelope.
    void answer(const QString &kind, const QString &text) const
    {
        const QJsonObject envelope{{QStringLiteral("text"), text}};
        writeText(file(QStringLiteral("answer.") + kind), QJsonDocument(envelope).toJson(QJsonDocument::Compact));
    }
    void fail(const QString &kind, const QByteArray &error) const
    {
        writeText(file(QStringLiteral("err.") + kind), error);
    }
    void hold(const QString &kind) const { writeText(file(QStringLiteral("hold.") + kind), "1"); }
    void release(const QString &kind) const { QFile::remove(file(QStringLiteral("hold.") + kind)); }

    QStringList calls() const
    {
        return QString::fromUtf8(read(QStringLiteral("calls"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString prompt(const QString &kind) const { return QString::fromUtf8(read(QStringLiteral("prompt.") + kind)); }
    QString cwd(const QString &kind) const
    {
        return QString::fromUtf8(read(QStringLiteral("cwd.") + kind)).trimmed();
    }

private:
    QString file(const QString &name) const { return m_dir + QLatin1Char('/') + name; }
    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    const TempHome &m_home;
    QString m_dir;
};

} // namespace tolvar::testing

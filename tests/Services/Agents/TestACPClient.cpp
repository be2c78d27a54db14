/*
 * Checks an agent client end to end by driving a scripted Python process over newline-delimited
 * JSON-RPC, plus its line splitter, progress formatting and file-reading policy on their own. Most
 * tests start an agent, open a session, send a JSON script as the prompt text and compare the
 * returned answer or error with the expected one. Further evidence comes from three side channels:
 * the per-client record of what the agent received, the progress handler and the application log.
 * The fixture files and links must exist before the request rows run, and the table-driven tests
 * share one long-lived agent but open a new session per row. Coroutines are run to completion from
 * the plain test slots through two small wrappers.
 */
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <atomic>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

#include "AcpTestSupport.h"
#include "Services/Agents/ACPClient.h"
#include "Services/Core/Async.h"
#include "Services/Core/LineSplitter.h"
#include "Services/Core/TolvarLogger.h"
#include "TempHome.h"

using namespace tolvar;
using namespace std::chrono_literals;
using Kind = ACPClient::ACPError::Kind;

// Lets Kind be a column of its own in startFailures_data and be read back with QFETCH.
Q_DECLARE_METATYPE(ACPClient::ACPError::Kind)

namespace {

const QString &kLoginText = testing::kAcpLoginText;

// The 30 s bound applies to the whole task, so a client that hangs does not hold up the test run.
// Prompt time-outs of 60 used further down are longer than this bound, which therefore takes
// effect first.
template<typename T>
T run(QCoro::Task<T> task)
{
    return testing::runWithin(std::move(task), 30s);
}

// Gives the error as a value, so a test can check its kind and message. An empty result means
// there was no such error to inspect, which is why callers test it before dereferencing.
template<typename T>
std::optional<ACPClient::ACPError> failureOf(QCoro::Task<T> task)
{
    return testing::acpFailureOf(std::move(task), 30s);
}

using testing::parseObject;

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A prompt text the fake agent runs as a script.
QString script(const QJsonArray &actions, const QJsonValue &final = QJsonValue::Undefined)
{
    // An absent "final" and a null one are different things. Scripts that leave it out get the
    // agent's normal answer at the end, while those that write the answer line themselves pass
    // Null.
    QJsonObject object{{QStringLiteral("do"), actions}};
    // Null is not Undefined, so it passes this test and is sent as "final":null.
    if (!final.isUndefined())
        object.insert(QStringLiteral("final"), final);
    return compact(object);
}

QJsonObject chunk(const QString &text)
{
    return QJsonObject{{QStringLiteral("chunk"), text}};
}

// Raw output for framing tests. Line feeds have to be part of the strings, so one message can be
// spread over several parts or several messages put into one. The gap is the pause between parts
// and makes separate reads on the client's side likely.
QJsonObject writes(const QStringList &parts, double gap = 0.05)
{
    return QJsonObject{{QStringLiteral("write"), QJsonArray::fromStringList(parts)}, {QStringLiteral("gap"), gap}};
}

// Two prompts started together; each result in its own slot.
QCoro::Task<QStringList> promptBoth(ACPClient *client, QString a, QString textA, QString b, QString textB)
{
    // QCoro tasks begin to run when called, not when awaited, so both prompts are under way before
    // the first co_await. Awaiting the first call directly would send the second prompt only after
    // the first answer. The strings are taken by value because they must live in the coroutine
    // frame across the suspensions.
    auto first = client->promptIn(a, textA, 20);
    auto second = client->promptIn(b, textB, 20);
    const QString answerA = co_await std::move(first);
    const QString answerB = co_await std::move(second);
    co_return QStringList{answerA, answerB};
}

} // namespace

// QtTest runs the slots in declaration order and feeds each test from the slot of the same name
// with the _data suffix. A new slot may rely on initTestCase, but not on log content or client
// numbers left by other tests.
class TestACPClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void splitsLines_data();
    void splitsLines();
    void progressLines_data();
    void progressLines();
    void handshakeAndEnvelopes();
    void startFailures_data();
    void startFailures();
    void framingAndStrayMessages();
    void answerForms_data();
    void answerForms();
    void sessionFailures();
    void promptTimeoutCancels();
    void agentRequests_data();
    void agentRequests();
    void promptsOnTwoSessions();
    void agentExitFailsPendingAtOnce();
    void overlongLineIsDropped();
    void shutdownTerminatesThenKills();
    void answerBeyondTheCapEndsTheAgent();
    void lastAnswerWithoutLineFeedBeforeExit();
    void progressFloodIsThrottledInTheLog();
    void permissionRequestIsLoggedByKindAndName();
    void swappedFolderNeverServesOutside();

private:
    static ACPClient::Limits fastLimits();
    std::unique_ptr<ACPClient> started(QStringList options = {}, ACPClient::Limits limits = fastLimits());
    QList<QJsonObject> sentBy(int clientNumber) const;
    QByteArray logContent() const;
    ACPClient *sharedClient();
    QString project() const { return m_home->path(QStringLiteral("proj")); }

    // Declared before m_shared and therefore destroyed after it, so the directory that the shared
    // agent logs into outlives that agent's client.
    std::unique_ptr<testing::TempHome> m_home;
    QString m_agent;
    // Counts the clients made by started() and names their logs, the shared one included. A test
    // that wants to read its own log must copy the value right after started().
    int m_clients = 0;
    std::unique_ptr<ACPClient> m_shared; // one agent for the table-driven tests
};

// Builds the folder tree that the agentRequests rows read from. Session folders are "proj";
// "secret.txt" and "proj2" lie outside it and must stay unreachable.
void TestACPClient::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    m_agent = QStringLiteral(TOLVAR_TEST_DATA_DIR "/fake_acp_agent.py");
    QVERIFY(QFile::exists(m_agent));
    m_home->writeFile(QStringLiteral("proj/notes.txt"), "Zeile 1\nZeile 2 – über\n");
    // The bytes ff and fe cannot occur in UTF-8, so reading this file must fail as a whole instead
    // of returning replacement characters.
    m_home->writeFile(QStringLiteral("proj/bad.txt"), "ok\xff\xfe");
    // 5000 bytes exceed the 4096 that sharedClient() sets as the file limit. Raising that limit
    // above 5000 would break the size row.
    m_home->writeFile(QStringLiteral("proj/big.txt"), QByteArray(5000, 'b'));
    m_home->writeFile(QStringLiteral("proj/sub/inner.txt"), "innen");
    // The path of this folder starts with the path of "proj" as plain text. A containment check
    // that compares prefixes without a separator would let it through.
    m_home->writeFile(QStringLiteral("proj2/x.txt"), "Nachbar");
    m_home->writeFile(QStringLiteral("secret.txt"), "geheim");
    // One link leads out of the folder and one stays within it. Both are expected to be refused,
    // so the tests tell "no links" apart from "no links leading out".
    QVERIFY(QFile::link(m_home->path(QStringLiteral("secret.txt")), project() + QStringLiteral("/link-out")));
    QVERIFY(QFile::link(project() + QStringLiteral("/notes.txt"), project() + QStringLiteral("/link-in")));
    // Opening a FIFO for reading normally blocks until a writer comes, so the client has to refuse
    // it without getting stuck. mkfifo returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(project() + QStringLiteral("/fifo")).constData(), 0600), 0);
}

// Short limits keep failing tests quick. The 700 ms grace period is tied to
// shutdownTerminatesThenKills, which expects a stubborn agent to be alive 300 ms after the client
// is gone.
ACPClient::Limits TestACPClient::fastLimits()
{
    ACPClient::Limits limits;
    limits.handshakeTimeout = 5s;
    limits.sessionTimeout = 5s;
    limits.killGrace = 700ms;
    return limits;
}

// Returns a client whose start call has completed, so callers can open sessions at once. Extra
// options go after the log option on the agent's command line.
std::unique_ptr<ACPClient> TestACPClient::started(QStringList options, ACPClient::Limits limits)
{
    // The first client gets number 1 and the file sent-1.log. The number is taken before the
    // start, so a failed start uses one up as well and two agents do not share a log.
    const int number = ++m_clients;
    auto client = std::make_unique<ACPClient>(limits);
    QStringList args{m_agent, QStringLiteral("--log=%1").arg(m_home->path(QStringLiteral("sent-%1.log").arg(number)))};
    args += options;
    run(client->start(QStringLiteral("/usr/bin/python3"), args));
    return client;
}

// What the fake agent received from client number `clientNumber`, one
// message per line; every line must be the compact form of one object.
QList<QJsonObject> TestACPClient::sentBy(int clientNumber) const
{
    QFile file(m_home->path(QStringLiteral("sent-%1.log").arg(clientNumber)));
    // A log that cannot be opened reads as "nothing received", which lets a polling caller simply
    // try again.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> messages;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // A file that ends in a line feed yields one empty piece after the last split.
        if (line.isEmpty())
            continue;
        const QJsonObject object = parseObject(line);
        // Writing the parsed object again must reproduce the line byte for byte. Extra spaces, a
        // second object on the line or text that is not JSON all fail here, and qFatal then ends
        // the whole test program, not just one test.
        if (QJsonDocument(object).toJson(QJsonDocument::Compact) != line)
            qFatal("not one compact message per line: %s", line.constData());
        messages << object;
    }
    return messages;
}

// Started on first use and kept for the rows of answerForms and agentRequests and for the
// permission log test, which saves a process start per row. It is the one client with the small
// file limit, so the "over the size limit" row depends on it.
ACPClient *TestACPClient::sharedClient()
{
    if (!m_shared) {
        ACPClient::Limits limits = fastLimits();
        limits.maxFileBytes = 4096;
        m_shared = started({}, limits);
    }
    return m_shared.get();
}

QByteArray TestACPClient::logContent() const
{
    // Flush before reading, so that lines the logger still holds are in the file. The content
    // covers the whole run; tests that count or exclude lines first note the size and look only at
    // what was added.
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- line splitting ---------------------------------------------------------

void TestACPClient::splitsLines_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("dropped");
    // Bytes of an unfinished line still held after the last chunk: "ab" then "c\nd" gives the line
    // "abc" and leaves "d", so 1.
    QTest::addColumn<qsizetype>("pending");
    // Limit in every row: 8 bytes per line.
    // clang-format off
    QTest::newRow("split across chunks") << QByteArrayList{"ab", "c\nd"}            << QByteArrayList{"abc"}             << 0 << qsizetype(1);
    // Only the line feed separates lines. The carriage return stays in "b\r", and the empty line
    // is reported as an empty entry rather than skipped.
    QTest::newRow("several per chunk")   << QByteArrayList{"a\n\nb\r\nc\n"}        << QByteArrayList{"a", "", "b\r", "c"} << 0 << qsizetype(0);
    // The line feed does not count towards the limit: eight characters plus "\n" still pass.
    QTest::newRow("exactly the limit")   << QByteArrayList{"12345678\n"}           << QByteArrayList{"12345678"}        << 0 << qsizetype(0);
    QTest::newRow("overlong in one")     << QByteArrayList{"123456789\nok\n"}      << QByteArrayList{"ok"}              << 1 << qsizetype(0);
    // After "12345" and "6789" nine bytes have come without a line feed, one over the limit. The
    // "xx" in the next chunk still belongs to that line and is swallowed up to its line feed, so
    // the line counts once and "y" is the first one kept.
    QTest::newRow("overlong over reads") << QByteArrayList{"12345", "6789", "xx\ny\n"} << QByteArrayList{"y"}           << 1 << qsizetype(0);
    // Drops are counted per line, not per feed: two in one chunk give 2, and the "z" after them is
    // held as a fresh unfinished line.
    QTest::newRow("two overlong")        << QByteArrayList{"123456789\n123456789\nz"} << QByteArrayList{}               << 2 << qsizetype(1);
    // clang-format on
}

void TestACPClient::splitsLines()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, dropped);
    QFETCH(qsizetype, pending);
    // One splitter sees all chunks of a row, since the point is what it carries over from one feed
    // to the next.
    LineSplitter splitter(8);
    QByteArrayList got;
    int droppedTotal = 0;
    for (const QByteArray &chunk : chunks) {
        const auto result = splitter.feed(chunk);
        got += result.lines;
        // The dropped count belongs to a single feed, so it has to be summed over the chunks.
        droppedTotal += result.dropped;
    }
    QCOMPARE(got, lines);
    QCOMPARE(droppedTotal, dropped);
    QCOMPARE(splitter.pendingBytes(), pending);
}

// ---- progress lines ---------------------------------------------------------

void TestACPClient::progressLines_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("line"); // "<none>": no line
    const QString none = QStringLiteral("<none>");
    // The two closing braces end "params" and the message. The inner text is inserted as it
    // stands, so a row can also pass something that is not an object.
    const auto update = [](const QByteArray &inner) {
        return QByteArray(R"({"method":"session/update","params":{"sessionId":"s","update":)") + inner + "}}";
    };
    // Two different letters show which end survives. Of the 200 characters the last 80 are kept,
    // so the result must be all "z"; cutting from the front would show "a".
    const QByteArray longText = QByteArray(120, 'a') + QByteArray(80, 'z');
    // clang-format off
    QTest::newRow("chunk trimmed")       << update(R"({"sessionUpdate":"agent_message_chunk","content":{"text":"  Hallo\n"}})") << QStringLiteral("Hallo");
    QTest::newRow("blank chunk")         << update(R"({"sessionUpdate":"agent_message_chunk","content":{"text":" \n\t "}})") << none;
    QTest::newRow("chunk without text")  << update(R"({"sessionUpdate":"agent_message_chunk"})") << none;
    QTest::newRow("200 chars keeps 80")  << update(R"({"sessionUpdate":"agent_message_chunk","content":{"text":")" + longText + R"("}})") << QString(80, QLatin1Char('z'));
    QTest::newRow("tool call titled")    << update(R"({"sessionUpdate":"tool_call","title":"Lese README"})") << QStringLiteral("Werkzeug: Lese README");
    QTest::newRow("tool call untitled")  << update(R"({"sessionUpdate":"tool_call"})") << QStringLiteral("Werkzeug: tool_call");
    // A title that is not a string counts as no title, and the update's own kind takes its place.
    QTest::newRow("tool update untitled")<< update(R"({"sessionUpdate":"tool_call_update","title":7})") << QStringLiteral("Werkzeug: tool_call_update");
    QTest::newRow("plan")                << update(R"({"sessionUpdate":"plan","entries":[]})") << QStringLiteral("Plant…");
    QTest::newRow("other kind")          << update(R"({"sessionUpdate":"agent_thought_chunk","content":{"text":"x"}})") << none;
    QTest::newRow("update not object")   << update(R"("plan")") << none;
    QTest::newRow("other method")        << QByteArray(R"({"method":"session/other","params":{"update":{"sessionUpdate":"plan"}}})") << none;
    QTest::newRow("params not object")   << QByteArray(R"({"method":"session/update","params":[]})") << none;
    // clang-format on
}

void TestACPClient::progressLines()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, line);
    // The marker keeps "no line" apart from an empty line, which would be a different and wrong
    // result.
    QCOMPARE(ACPClient::progressLine(parseObject(message)).value_or(QStringLiteral("<none>")), line);
}

// ---- handshake and the messages the client writes ---------------------------

void TestACPClient::handshakeAndEnvelopes()
{
    auto client = started();
    // Taken before another client can start, as the number selects the log read at the end.
    const int number = m_clients;
    QCOMPARE(client->agentCapabilities(), parseObject(R"({"loadSession":false})"));
    // A session with a model takes two requests: session/new with id 2, then the model setting
    // with id 3.
    QCOMPARE(run(client->newSession(project(), QStringLiteral("modell-x"))), QStringLiteral("sess-1"));
    // Without a folder the session falls back to the home directory, and an empty model name sends
    // no setting, so this call uses only id 4.
    QCOMPARE(run(client->newSession(std::nullopt, QString())), QStringLiteral("sess-2"));
    // The ping has no message of its own: it shows up as id 5, another session/new in the home
    // directory.
    run(client->ping());
    // A prompt that is not a script comes back as the answer. The line feed and quotes check that
    // escaping keeps the message on one line in both directions.
    QCOMPARE(run(client->promptIn(QStringLiteral("sess-1"), QStringLiteral("Grüß dich\n\"zitiert\""), 10)),
             QStringLiteral("Grüß dich\n\"zitiert\""));

    const QString home = QDir::homePath();
    // The full conversation in order, so an additional, missing or reordered message fails the
    // comparison. Key order does not matter between JSON objects; the exact spelling of the lines
    // is checked in sentBy(). The handshake announces reading but not writing files, which fits
    // the refusal of fs/write_text_file in agentRequests.
    const QList<QJsonObject> expected{
        parseObject(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,
            "clientCapabilities":{"fs":{"readTextFile":true,"writeTextFile":false}},
            "clientInfo":{"name":"Tolvar","version":"1.0"}}})"),
        QJsonObject{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "session/new"},
                    {"params", QJsonObject{{"cwd", project()}, {"mcpServers", QJsonArray{}}}}},
        parseObject(R"({"jsonrpc":"2.0","id":3,"method":"session/set_config_option",
            "params":{"sessionId":"sess-1","configId":"model","value":"modell-x"}})"),
        QJsonObject{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "session/new"},
                    {"params", QJsonObject{{"cwd", home}, {"mcpServers", QJsonArray{}}}}},
        QJsonObject{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "session/new"},
                    {"params", QJsonObject{{"cwd", home}, {"mcpServers", QJsonArray{}}}}},
        parseObject(R"({"jsonrpc":"2.0","id":6,"method":"session/prompt","params":{"sessionId":"sess-1",
            "prompt":[{"type":"text","text":"Grüß dich\n\"zitiert\""}]}})"),
    };
    QCOMPARE(sentBy(number), expected);
}

void TestACPClient::startFailures_data()
{
    QTest::addColumn<QString>("command"); // empty: the fake agent
    QTest::addColumn<QString>("option");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("message"); // empty: only the kind's prefix is checked
    // clang-format off
    QTest::newRow("missing executable") << QStringLiteral("/nonexistent/agent") << QString() << Kind::LaunchFailed << QString();
    // An error from the handshake that asks for a login gets its own kind and a fixed text instead
    // of the agent's raw message.
    QTest::newRow("login required")     << QString() << QStringLiteral("--init=auth")         << Kind::AuthRequired << kLoginText;
    QTest::newRow("error as string")    << QString() << QStringLiteral("--init=string-error") << Kind::Rpc          << QStringLiteral("ACP-Fehler: kaputt");
    QTest::newRow("no answer")          << QString() << QStringLiteral("--init=silent")       << Kind::Timeout      << QStringLiteral("ACP-Aufruf: Zeitüberschreitung");
    // The program does start, so this is not a launch failure: it exits without answering, and the
    // waiting handshake must report that at once instead of timing out.
    QTest::newRow("exits at once")      << QStringLiteral("/bin/true") << QString()           << Kind::AgentDied    << QStringLiteral("ACP-Agent wurde unerwartet beendet");
    // clang-format on
}

void TestACPClient::startFailures()
{
    QFETCH(QString, command);
    QFETCH(QString, option);
    QFETCH(Kind, kind);
    QFETCH(QString, message);
    ACPClient::Limits limits = fastLimits();
    // The silent agent is given up after 800 ms. With the 5 s of fastLimits() that row would miss
    // the 4 s bound checked at the end.
    limits.handshakeTimeout = 800ms;
    ACPClient client(limits);
    // The script path and option are arguments for Python only; the commands named in the table
    // run without any.
    const QStringList args = command.isEmpty() ? QStringList{m_agent, option} : QStringList{};
    QElapsedTimer clock;
    clock.start();
    const auto error = failureOf(client.start(command.isEmpty() ? QStringLiteral("/usr/bin/python3") : command, args));
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    if (message.isEmpty()) {
        QVERIFY(error->message().startsWith(QStringLiteral("ACP-Agent konnte nicht starten: ")));
        // The prefix is 32 characters long, so a longer message proves that a cause follows it.
        // The cause itself comes from the system and is not compared.
        QVERIFY(error->message().size() > 32);
    } else {
        QCOMPARE(error->message(), message);
    }
    QVERIFY(clock.elapsed() < 4000);
}

// ---- reading the agent's output ---------------------------------------------

void TestACPClient::framingAndStrayMessages()
{
    auto client = started();
    QStringList progress;
    // Registered without a session id, this handler gets the updates of every session, which the
    // foreign chunk below relies on.
    client->setProgressHandler([&progress](QString line) { progress << line; });
    const QString sid = run(client->newSession(project(), std::nullopt));

    // %1 takes the chunk's text, while $SID and $ID stay in the string for the agent's side to
    // fill in, since the test does not know the prompt's request id.
    const QString chunkLine = QStringLiteral(
        R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"$SID","update":{"sessionUpdate":"agent_message_chunk","content":{"text":"%1"}}}})");
    const QString split = chunkLine.arg(QStringLiteral("Hallo "));
    // The script runs through the framing cases in order: a blank line, plain text, an array and
    // an answer to an unknown id; then one message cut after 40 characters and ended by "\r\n";
    // then two messages in one write. It ends with answers it writes itself, hence the null
    // "final".
    const QString prompt = script(
        {
            writes({QStringLiteral("\n"), QStringLiteral("Agent bereit, kein JSON\n"), QStringLiteral("[1,2]\n"),
                    QStringLiteral(R"({"jsonrpc":"2.0","id":999,"result":{"stopReason":"end_turn"}})" "\n")}),
            writes({split.left(40), split.mid(40) + QStringLiteral("\r\n")}, 0.15),
            writes({chunkLine.arg(QStringLiteral("Wel")) + QLatin1Char('\n') + chunkLine.arg(QStringLiteral("t"))
                    + QLatin1Char('\n')}),
            // Another session's chunk is not this prompt's text.
            writes({QString(chunkLine).replace(QStringLiteral("$SID"), QStringLiteral("fremd")).arg(QStringLiteral("X"))
                    + QLatin1Char('\n')}),
            chunk(QStringLiteral("!")),
            // The answer twice, the second time as an error, then a late chunk.
            writes({QStringLiteral(R"({"jsonrpc":"2.0","id":$ID,"result":{}})" "\n"
                                   R"({"jsonrpc":"2.0","id":$ID,"error":{"code":1,"message":"zu spät"}})" "\n")
                    + chunkLine.arg(QStringLiteral("spät")) + QLatin1Char('\n')}),
        },
        QJsonValue::Null);
    // "Hallo ", "Wel", "t" and "!" are joined untrimmed, so the space survives here although the
    // progress line drops it. The foreign "X" is left out, and so is "spät", which arrives after
    // the answer.
    QCOMPARE(run(client->promptIn(sid, prompt, 10)), QStringLiteral("Hallo Welt!"));
    // Progress shows every session's updates, the late chunk included.
    QCOMPARE(progress, (QStringList{"Hallo", "Wel", "t", "X", "!", "spät"}));
    // The stray and repeated answers left the client usable.
    QCOMPARE(run(client->promptIn(sid, QStringLiteral("weiter"), 10)), QStringLiteral("weiter"));
}

void TestACPClient::answerForms_data()
{
    QTest::addColumn<QByteArray>("final");
    // An int instead of Kind, because success needs a value that no error kind has.
    QTest::addColumn<int>("kind"); // -1: success
    QTest::addColumn<QString>("expected"); // the answer text or the error's description
    // clang-format off
    QTest::newRow("login code")        << QByteArray(R"({"error":{"code":-32000,"message":"egal"}})") << int(Kind::AuthRequired) << kLoginText;
    // Only a numeric code means that a login is required; the same digits as text make it an
    // ordinary error.
    QTest::newRow("code as text")      << QByteArray(R"({"error":{"code":"-32000"}})")                << int(Kind::Rpc) << QStringLiteral(R"(ACP-Fehler: {"code":"-32000"})");
    QTest::newRow("error string")      << QByteArray(R"({"error":"kaputt"})")                         << int(Kind::Rpc) << QStringLiteral("ACP-Fehler: kaputt");
    QTest::newRow("error object")      << QByteArray(R"({"error":{"code":-32603,"message":"intern"}})") << int(Kind::Rpc) << QStringLiteral(R"(ACP-Fehler: {"code":-32603,"message":"intern"})");
    // The presence of the "error" key decides, not its value: even null beside a valid result is a
    // failure.
    QTest::newRow("result, null error")<< QByteArray(R"({"result":{"stopReason":"end_turn"},"error":null})") << int(Kind::Rpc) << QStringLiteral("ACP-Fehler: null");
    QTest::newRow("error in result")   << QByteArray(R"({"result":{"error":{"message":"x"}}})")       << int(Kind::Rpc) << QStringLiteral(R"(ACP-Fehler: {"message":"x"})");
    // An answer with neither result nor error still ends the prompt successfully, with the text
    // collected so far.
    QTest::newRow("neither")           << QByteArray(R"({})")                                         << -1 << QStringLiteral("Teil");
    QTest::newRow("result not object") << QByteArray(R"({"result":[1]})")                            << -1 << QStringLiteral("Teil");
    // clang-format on
}

void TestACPClient::answerForms()
{
    QFETCH(QByteArray, final);
    QFETCH(int, kind);
    QFETCH(QString, expected);
    ACPClient *client = sharedClient();
    const QString sid = run(client->newSession(project(), std::nullopt));
    // An empty object is not Undefined, so the "neither" row does send a "final" and gets an
    // answer without result or error, not the agent's default one.
    const QString prompt = script({chunk(QStringLiteral("Teil"))}, parseObject(final));
    if (kind < 0) {
        QCOMPARE(run(client->promptIn(sid, prompt, 10)), expected);
        return;
    }
    const auto error = failureOf(client->promptIn(sid, prompt, 10));
    QVERIFY(error);
    QCOMPARE(int(error->kind()), kind);
    QCOMPARE(error->message(), expected);
}

void TestACPClient::sessionFailures()
{
    // A model the agent refuses is not fatal: the session is returned and works with the agent's
    // default, leaving only a warning in the log.
    auto modelRefused = started({QStringLiteral("--model=fail")});
    QCOMPARE(run(modelRefused->newSession(project(), QStringLiteral("gibtsnicht"))), QStringLiteral("sess-1"));
    // The log is compared as bytes, so the dash in the message is spelled out as its three UTF-8
    // bytes.
    QVERIFY(logContent().contains(
        "WARN ACP: Modell 'gibtsnicht' nicht setzbar \xe2\x80\x94 Agent-Default wird genutzt (ACP-Fehler: "
        R"({"code":-32602,"message":"unknown model"}))" "\n"));

    auto noId = started({QStringLiteral("--session=no-id")});
    const auto error = failureOf(noId->newSession(project(), std::nullopt));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::Rpc);
    // The message quotes the agent's whole result, so the log or user can see what came in place
    // of a session id.
    QCOMPARE(error->message(), QStringLiteral(R"(ACP-Fehler: session/new ohne sessionId: {"sessions":[]})"));

    // A prompt that brings no text is an empty answer, with a warning.
    const QString sid = run(modelRefused->newSession(project(), std::nullopt));
    QCOMPARE(run(modelRefused->promptIn(sid, script({}), 10)), QString());
    // The warning carries the stop reason, the only hint as to why a prompt ended without text.
    QVERIFY(logContent().contains(R"(WARN ACP: leere Antwort (session/prompt response: {"stopReason":"end_turn"}))" "\n"));
}

void TestACPClient::promptTimeoutCancels()
{
    auto client = started();
    const int number = m_clients;
    const QString sid = run(client->newSession(project(), std::nullopt));
    QElapsedTimer clock;
    clock.start();
    // The agent sleeps for 2 s against a time-out of 1 s. Text that had already arrived does not
    // turn the time-out into a partial answer.
    const auto error = failureOf(
        client->promptIn(sid, script({chunk(QStringLiteral("früh")), QJsonObject{{"sleep", 2}}}), 1));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::Timeout);
    // Under 1.9 s proves that the client gave up by itself and did not wait for the sleeping
    // agent.
    QVERIFY(clock.elapsed() < 1900);
    // A notification, so it has no id and expects no answer.
    const QJsonObject cancel{{"jsonrpc", "2.0"}, {"method", "session/cancel"}, {"params", QJsonObject{{"sessionId", sid}}}};
    // Polled, because the agent may take note of the cancel only once its sleep is over.
    QTRY_VERIFY(sentBy(number).contains(cancel));

    // The answer that comes after the time-out changes nothing.
    QTest::qWait(1500);
    // The 1 s time-out and the 1.5 s wait together exceed the agent's 2 s sleep, so the old answer
    // has had time to arrive. It must not be taken for the answer to this prompt.
    QCOMPARE(run(client->promptIn(sid, QStringLiteral("danach"), 10)), QStringLiteral("danach"));
}

// ---- the agent's own requests ----------------------------------------------

void TestACPClient::agentRequests_data()
{
    QTest::addColumn<QByteArray>("request"); // method and params; $ROOT and $HOMEROOT filled in by the test
    QTest::addColumn<bool>("execute");        // the session may run commands
    QTest::addColumn<QByteArray>("reply");    // expected, without "jsonrpc"
    // One reply for every failed read. The agent cannot tell a missing file from a forbidden one
    // and so learns nothing about what exists outside its folder.
    const QByteArray unreadable = R"({"id":"r","error":{"code":-32602,"message":"unreadable"}})";
    // The raw string needs its own delimiter because the text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    const QByteArray denied = R"json({"id":"r","error":{"code":-32601,"message":"denied by Strobian (read-only ACP policy)"}})json";
    // A refused permission is a normal result with an outcome, not a JSON-RPC error like the
    // denied methods.
    const QByteArray rejected = R"({"id":"r","result":{"outcome":{"outcome":"rejected"}}})";
    // The path is inserted as JSON text, so rows supply their own quotes and can pass a number
    // instead.
    const auto read = [](const QByteArray &path) {
        return QByteArray(R"({"method":"fs/read_text_file","params":{"sessionId":"$SID","path":)") + path + "}}";
    };
    const auto permission = [](const QByteArray &kind, const QByteArray &options) {
        return QByteArray(R"({"method":"session/request_permission","params":{"sessionId":"$SID","toolCall":{"toolCallId":"t1","kind":)")
               + kind + R"(,"title":"Werkzeug"},"options":)" + options + "}}";
    };
    const auto selected = [](const QByteArray &option) {
        return QByteArray(R"({"id":"r","result":{"outcome":{"outcome":"selected","optionId":)") + option + "}}}";
    };
    const QByteArray notes = R"({"id":"r","result":{"content":"Zeile 1\nZeile 2 – über\n"}})";
    // clang-format off
    QTest::newRow("whole file, range ignored") << QByteArray(R"({"method":"fs/read_text_file","params":{"sessionId":"$SID","path":"$ROOT/notes.txt","line":2,"limit":1}})") << false << notes;
    // A relative path is resolved against the session's folder, not against the working directory
    // of the client process.
    QTest::newRow("relative to the folder")    << read(R"("notes.txt")")              << false << notes;
    // No link is followed at all, so none can be swapped to lead out.
    QTest::newRow("link inside the folder")    << read(R"("$ROOT/link-in")")          << false << unreadable;
    // Dot-dot parts are allowed as long as the resolved path stays inside; "dot-dot out" below is
    // the counterpart.
    QTest::newRow("dot-dot staying inside")    << read(R"("$ROOT/sub/../notes.txt")") << false << notes;
    QTest::newRow("missing file")              << read(R"("$ROOT/nichts.txt")")       << false << unreadable;
    QTest::newRow("invalid utf8")              << read(R"("$ROOT/bad.txt")")          << false << unreadable;
    QTest::newRow("outside the folder")        << read(R"("$HOMEROOT/secret.txt")")   << false << unreadable;
    QTest::newRow("dot-dot out")               << read(R"("$ROOT/../secret.txt")")    << false << unreadable;
    QTest::newRow("link pointing out")         << read(R"("$ROOT/link-out")")         << false << unreadable;
    QTest::newRow("sibling sharing a prefix")  << read(R"("$HOMEROOT/proj2/x.txt")")  << false << unreadable;
    QTest::newRow("a folder")                  << read(R"("$ROOT/sub")")              << false << unreadable;
    QTest::newRow("a fifo")                    << read(R"("$ROOT/fifo")")             << false << unreadable;
    QTest::newRow("over the size limit")       << read(R"("$ROOT/big.txt")")          << false << unreadable;
    QTest::newRow("path not text")             << read("42")                          << false << unreadable;
    // The folder belongs to the session. Without a session id there is nothing to check the path
    // against, so the read is refused although the file is inside the project.
    QTest::newRow("no session")                << QByteArray(R"({"method":"fs/read_text_file","params":{"path":"$ROOT/notes.txt"}})") << false << unreadable;
    QTest::newRow("reject, then allow")        << permission(R"("read")", R"([{"optionId":"no","name":"Nein","kind":"reject_once"},{"optionId":"yes","name":"Ja","kind":"allow_once"}])") << false << selected(R"("yes")");
    // With no kind given, the option's name decides, in any letter case: "ABLEHNEN" counts as a
    // refusal and the next option is taken.
    QTest::newRow("ablehn in capitals")        << permission(R"("search")", R"([{"optionId":"a","name":"ABLEHNEN"},{"optionId":"b","name":"Erlauben"}])") << false << selected(R"("b")");
    // The id goes back with the JSON type it came with: 3 must not turn into "3".
    QTest::newRow("option id as number")       << permission(R"("fetch")", R"([{"optionId":3,"name":"Ja"}])") << false << selected("3");
    // The narrowest grant wins over list order: allow_once is chosen although allow_always comes
    // first.
    QTest::newRow("once over always")          << permission(R"("read")", R"([{"optionId":"immer","kind":"allow_always"},{"optionId":"nein","kind":"reject_once"},{"optionId":"einmal","kind":"allow_once"}])") << false << selected(R"("einmal")");
    // The second option has neither kind nor name, so its id alone must mark it as a refusal.
    QTest::newRow("all reject")                << permission(R"("read")", R"([{"optionId":"x","kind":"reject_once"},{"optionId":"deny-all"}])") << false << rejected;
    QTest::newRow("empty options")             << permission(R"("read")", "[]") << false << rejected;
    QTest::newRow("options not a list")        << permission(R"("read")", R"({"optionId":"x"})") << false << rejected;
    // The first option that allows is the chosen one. As it has no id to send back, the request is
    // rejected instead of moving on to "ok".
    QTest::newRow("first allow lacks id")      << permission(R"("read")", R"([{"name":"Erlauben"},{"optionId":"ok","name":"OK"}])") << false << rejected;
    QTest::newRow("execute refused")           << permission(R"("execute")", R"([{"optionId":"ok","kind":"allow_once"}])") << false << rejected;
    // Same request as in the row above; only the session's tool access differs.
    QTest::newRow("execute for a setup check") << permission(R"("execute")", R"([{"optionId":"ok","kind":"allow_once"}])") << true << selected(R"("ok")");
    // Execute access covers commands only. Edits stay refused even then.
    QTest::newRow("edit never granted")        << permission(R"("edit")", R"([{"optionId":"ok","kind":"allow_once"}])") << true << rejected;
    // Without a tool kind the request cannot be classified, so it is rejected even though an
    // option is on offer.
    QTest::newRow("no tool kind")              << QByteArray(R"({"method":"session/request_permission","params":{"sessionId":"$SID","options":[{"optionId":"ok"}]}})") << false << rejected;
    QTest::newRow("write file")                << QByteArray(R"({"method":"fs/write_text_file","params":{"sessionId":"$SID","path":"$ROOT/neu.txt","content":"x"}})") << false << denied;
    QTest::newRow("terminal")                  << QByteArray(R"({"method":"terminal/create","params":{"sessionId":"$SID","command":"rm"}})") << false << denied;
    QTest::newRow("method not text")           << QByteArray(R"({"method":5,"params":{}})") << false << denied;
    // clang-format on
}

void TestACPClient::agentRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, execute);
    QFETCH(QByteArray, reply);
    ACPClient *client = sharedClient();
    const QString sid = run(client->newSession(project(), std::nullopt));
    // Access is granted to this row's session only. Later rows open their own sessions and start
    // without it.
    if (execute)
        client->setToolAccess(sid, ACPPolicy::ToolAccess::Execute);
    // Replacing $ROOT first does not damage $HOMEROOT, as the dollar sign there is not directly
    // followed by ROOT. $SID is left in the text.
    const QString filled = QString::fromUtf8(request)
                               .replace(QStringLiteral("$ROOT"), project())
                               .replace(QStringLiteral("$HOMEROOT"), m_home->root());
    // "ask" makes the agent send the request to the client and hand back the client's reply as the
    // prompt's answer, which is how the test gets to see it.
    const QString prompt = script({QJsonObject{{"ask", parseObject(filled.toUtf8())}, {"id", "r"}}});
    const QString answer = run(client->promptIn(sid, prompt, 10));
    QCOMPARE(parseObject(answer.toUtf8()), parseObject(reply));
}

// ---- several prompts, exits and limits ---------------------------------------

void TestACPClient::promptsOnTwoSessions()
{
    auto client = started();
    QStringList progress;
    client->setProgressHandler([&progress](QString line) { progress << line; });
    const QString a = run(client->newSession(project(), std::nullopt));
    const QString b = run(client->newSession(project(), std::nullopt));
    // The pauses interleave the sessions: A sends at about 0, 0.3 and 0.6 s, B at 0.15 and 0.45 s.
    // Each update is 150 ms from its neighbours, so the expected order A1, B1, A2, B2, A3
    // tolerates some delay.
    const QJsonObject pause{{"sleep", 0.3}};
    const QString textA = script({chunk("A1"), pause, chunk("A2"), pause, chunk("A3")});
    const QString textB = script({QJsonObject{{"sleep", 0.15}}, chunk("B1"), pause, chunk("B2")});
    const QStringList answers = run(promptBoth(client.get(), a, textA, b, textB));
    // Chunks are sorted by session id: neither answer contains text from the other, although they
    // arrived mixed.
    QCOMPARE(answers, (QStringList{"A1A2A3", "B1B2"}));
    QCOMPARE(progress, (QStringList{"A1", "B1", "A2", "B2", "A3"}));
}

void TestACPClient::agentExitFailsPendingAtOnce()
{
    auto client = started();
    const QString sid = run(client->newSession(project(), std::nullopt));
    QElapsedTimer clock;
    clock.start();
    // The agent exits in the middle of a prompt that could run for 30 s. The text "halb" is given
    // up, and the caller gets an error, not half an answer.
    const auto error = failureOf(client->promptIn(sid, script({chunk("halb"), QJsonObject{{"exit", 3}}}), 30));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::AgentDied);
    QCOMPARE(error->message(), QStringLiteral("ACP-Agent wurde unerwartet beendet"));
    QVERIFY2(clock.elapsed() < 5000, "a dead agent must not leave the caller waiting for the time-out");
    QVERIFY(!client->isRunning());
    // A dead client is not restarted behind the caller's back: later calls fail with the same
    // kind.
    const auto again = failureOf(client->newSession(project(), std::nullopt));
    QVERIFY(again);
    QCOMPARE(again->kind(), Kind::AgentDied);
    QCOMPARE(failureOf(client->ping())->kind(), Kind::AgentDied);
}

void TestACPClient::overlongLineIsDropped()
{
    ACPClient::Limits limits = fastLimits();
    limits.maxLineBytes = 1024;
    auto client = started({}, limits);
    const QString sid = run(client->newSession(project(), std::nullopt));
    const QString line = QStringLiteral(
        R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"$SID","update":{"sessionUpdate":"agent_message_chunk","content":{"text":"%1"}}}})" "\n");
    // More than 3000 characters against a limit of 1024.
    const QString huge = line.arg(QString(3000, QLatin1Char('x')));
    // The first long line comes in one write, the second in two. Its first 1500 characters already
    // exceed the limit without a line feed, and the rest must be skipped too instead of being read
    // as a new line. The final chunk shows that reading picks up again at the right place.
    const QString prompt = script({writes({huge}), writes({huge.left(1500), huge.mid(1500)}, 0.1), chunk("danach")});
    QCOMPARE(run(client->promptIn(sid, prompt, 10)), QStringLiteral("danach"));
    // Both lines are reported, in one log line or two, as reads fell.
    static const QRegularExpression dropped(QStringLiteral("WARN ACP: (\\d) Ausgabezeile\\(n\\) über 1024 Bytes verworfen\n"));
    // The number of log lines depends on timing, the sum of their counts does not. The pattern
    // names 1024, which keeps lines about other limits out of the sum.
    int reported = 0;
    for (const auto &match : dropped.globalMatch(QString::fromUtf8(logContent())))
        reported += match.captured(1).toInt();
    QCOMPARE(reported, 2);
}

void TestACPClient::shutdownTerminatesThenKills()
{
    // Returns 0 when the file cannot be read. Callers must rule that out before using the value,
    // because kill() with pid 0 addresses the test's own process group.
    const auto pidOf = [this](const QString &name) {
        QFile file(m_home->path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toInt() : 0;
    };
    // Signal 0 delivers nothing and only checks that the process exists. A child that has exited
    // but not been reaped still exists, so "not alive" also means that it was collected.
    const auto alive = [](int pid) { return ::kill(pid, 0) == 0; };

    // A well-behaved agent ends on SIGTERM, long before the kill would come.
    ACPClient::Limits patient = fastLimits();
    // A grace period of 20 s against a wait of 5 s: if the agent is gone in time, SIGTERM ended it
    // and not the kill.
    patient.killGrace = 20s;
    auto polite = started({QStringLiteral("--pid=%1").arg(m_home->path(QStringLiteral("polite.pid")))}, patient);
    const int politePid = pidOf(QStringLiteral("polite.pid"));
    QVERIFY(politePid > 0 && alive(politePid));
    polite.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!alive(politePid), 5000);

    // One that ignores SIGTERM outlives the grace period only by the kill.
    auto stubborn = started({QStringLiteral("--ignore-term"),
                             QStringLiteral("--pid=%1").arg(m_home->path(QStringLiteral("stubborn.pid")))});
    const int stubbornPid = pidOf(QStringLiteral("stubborn.pid"));
    QVERIFY(stubbornPid > 0 && alive(stubbornPid));
    const QString sid = run(stubborn->newSession(project(), std::nullopt));
    // A prompt in flight when the client goes fails instead of hanging.
    auto inFlight = stubborn->promptIn(sid, script({QJsonObject{{"sleep", 5}}}), 30);
    // The task outlives the client it was started on. The destructor has to settle the pending
    // prompt, since afterwards nobody is left to do it.
    stubborn.reset();
    const auto error = failureOf(std::move(inFlight));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::AgentDied);
    QTest::qWait(300);
    QVERIFY2(alive(stubbornPid), "SIGKILL must wait for the grace period");
    // The client object is gone by now, so the kill after the 700 ms must not depend on it.
    QTRY_VERIFY_WITH_TIMEOUT(!alive(stubbornPid), 5000);
}

void TestACPClient::answerBeyondTheCapEndsTheAgent()
{
    auto client = started();
    const QString sid = run(client->newSession(project(), std::nullopt));
    // 33 chunks of 1 MiB: one past the 32 MiB a prompt may collect.
    QJsonObject flood = chunk(QStringLiteral("x"));
    // Each chunk repeats "x" 1,048,576 times, so the script itself stays small.
    flood.insert(QStringLiteral("repeat"), 1024 * 1024);
    flood.insert(QStringLiteral("times"), 33);
    // The agent would go on sleeping for 30 s after the flood, so its early end can only come from
    // the client.
    const auto error = failureOf(client->promptIn(sid, script({flood, QJsonObject{{"sleep", 30}}}), 60));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::AnswerTooLarge);
    QCOMPARE(error->message(), QStringLiteral("ACP-Antwort zu groß (über 32 MiB) — Agent beendet"));
    // The error is reported before the process has ended, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(!client->isRunning(), 5000);

    // Just below the cap is an answer like any other.
    auto second = started();
    const QString sid2 = run(second->newSession(project(), std::nullopt));
    // insert() replaces the earlier count. 32 chunks of 1,048,576 characters make 33,554,432,
    // exactly the cap, which is still accepted.
    flood.insert(QStringLiteral("times"), 32);
    QCOMPARE(run(second->promptIn(sid2, script({flood}), 60)).size(), 32 * 1024 * 1024);
}

void TestACPClient::lastAnswerWithoutLineFeedBeforeExit()
{
    auto client = started();
    const QString sid = run(client->newSession(project(), std::nullopt));
    // No line feed at the end: the answer sits in the reader as an unfinished line when the
    // process exits.
    const QString last = QStringLiteral(R"({"jsonrpc":"2.0","id":$ID,"result":{"stopReason":"end_turn"}})");
    const QString prompt = script({chunk("fertig"), writes({last}), QJsonObject{{"exit", 0}}}, QJsonValue::Null);
    // What was read must be handled before the exit is reported. The other way round, this prompt
    // would fail as a dead agent although its answer had arrived.
    QCOMPARE(run(client->promptIn(sid, prompt, 10)), QStringLiteral("fertig"));
}

void TestACPClient::progressFloodIsThrottledInTheLog()
{
    auto client = started();
    const QString sid = run(client->newSession(project(), std::nullopt));
    int handled = 0;
    // This overload gets the updates of one session only.
    client->setProgressHandler(sid, [&handled](const QString &) { ++handled; });
    const QString title = QString(400, QLatin1Char('t'));
    const QJsonObject flood{{"update", QJsonObject{{"sessionUpdate", "tool_call"}, {"title", title}}}, {"times", 20000}};
    // Marks where this test's log lines begin, as others have written progress lines before.
    const QByteArray before = logContent();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(run(client->promptIn(sid, script({flood, chunk("ende")}), 60)), QStringLiteral("ende"));
    // Rounded up to whole seconds, so even a run shorter than a second gets a usable bound.
    const qint64 seconds = clock.elapsed() / 1000 + 1;
    const QByteArray logged = logContent().mid(before.size());

    // Every line still reaches the caller; the log gets a few per second,
    // cut to 300 characters, and one count for the rest.
    QCOMPARE(handled, 20001);
    const qsizetype lines = logged.count("DEBUG ACP ⟩ Werkzeug: ");
    // The bound grows with the run time to keep slow machines from failing: 2.5 s gives 3 seconds
    // and allows 16 lines.
    QVERIFY2(lines >= 1 && lines <= 4 * (seconds + 1), qPrintable(QString::number(lines)));
    // "Werkzeug: " has 10 characters, so 290 of the title's 400 fit into the 300, followed by the
    // ellipsis.
    QVERIFY(logged.contains("DEBUG ACP ⟩ Werkzeug: " + QString(290, QLatin1Char('t')).toUtf8() + "…\n"));
    QVERIFY(!logged.contains(QString(300, QLatin1Char('t')).toUtf8()));
    static const QRegularExpression counted(QStringLiteral("DEBUG ACP ⟩ … (\\d+) weitere Fortschrittszeile\\(n\\) nicht protokolliert\n"));
    qint64 skipped = 0;
    for (auto it = counted.globalMatch(QString::fromUtf8(logged)); it.hasNext();)
        skipped += it.next().captured(1).toLongLong();
    // Every update is either logged or counted as skipped. The count lines share the log prefix
    // and are therefore added on the right: with 12 progress lines, 2 count lines and 19,989
    // skipped, both sides are 20,003.
    QCOMPARE(skipped + logged.count("DEBUG ACP ⟩ "), 20001 + logged.count("weitere Fortschrittszeile"));
}

void TestACPClient::permissionRequestIsLoggedByKindAndName()
{
    ACPClient *client = sharedClient();
    const QString sid = run(client->newSession(project(), std::nullopt));
    const QByteArray before = logContent();
    // The tool's raw input may hold anything, credentials included, so the log may show the kind
    // and title but none of rawInput.
    const QJsonObject params{{"sessionId", sid},
                             {"toolCall", QJsonObject{{"toolCallId", "t9"}, {"kind", "read"}, {"title", "Lese Datei"},
                                                      {"rawInput", QJsonObject{{"token", "ghp_GEHEIM123"}}}}},
                             {"options", QJsonArray{QJsonObject{{"optionId", "ok"}, {"kind", "allow_once"}}}}};
    const QJsonObject ask{{"ask", QJsonObject{{"method", "session/request_permission"}, {"params", params}}}};
    run(client->promptIn(sid, script({ask}), 10));
    const QByteArray logged = logContent().mid(before.size());
    QVERIFY2(logged.contains("DEBUG ACP permission params: kind 'read', tool 'Lese Datei'\n"), logged.constData());
    QVERIFY(!logged.contains("ghp_GEHEIM123"));
}

void TestACPClient::swappedFolderNeverServesOutside()
{
    // The agent swaps a folder of its project for a link to a folder
    // outside and back, as fast as it can, while the client reads.
    const QString root = QFileInfo(m_home->path(QStringLiteral("race"))).absoluteFilePath();
    m_home->writeFile(QStringLiteral("race/real/data.txt"), "innen");
    m_home->writeFile(QStringLiteral("race-outside/data.txt"), "draussen");
    QVERIFY(QFile::link(m_home->path(QStringLiteral("race-outside")), root + QStringLiteral("/link")));
    // Links are refused on the way to a file, so the root itself must be free of them or every
    // read could fail. The folder has to exist by now, as Qt returns an empty path otherwise.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        // The paths are encoded once outside the loop to keep the renames as close together as
        // possible.
        const QByteArray dir = QFile::encodeName(canonical + QStringLiteral("/dir"));
        const QByteArray real = QFile::encodeName(canonical + QStringLiteral("/real"));
        const QByteArray link = QFile::encodeName(canonical + QStringLiteral("/link"));
        // Each round shows "dir" first as the real folder, then as the link, and puts both back,
        // so the name is free before every rename. rename() moves the link itself, not its target.
        // In between "dir" does not exist, so a read without a result is normal.
        while (!stop) {
            ::rename(real.constData(), dir.constData());
            ::rename(dir.constData(), real.constData());
            ::rename(link.constData(), dir.constData());
            ::rename(dir.constData(), link.constData());
        }
    });
    int inside = 0;
    int outside = 0;
    for (int i = 0; i < 20000; ++i) {
        // Calls the policy function directly, without an agent, to fit 20,000 attempts into the
        // race.
        const auto text = ACPPolicy::readTextFile(canonical, canonical + QStringLiteral("/dir/data.txt"), 4096);
        if (text == QStringLiteral("innen"))
            ++inside;
        else if (text)
            ++outside;
    }
    // Stop and join come before the checks, because a failed QCOMPARE returns from the method and
    // destroying a thread that is still joinable ends the program.
    stop = true;
    swapper.join();
    // Any text other than "innen" counts as outside, so a partial or empty read would fail as
    // well.
    QCOMPARE(outside, 0);
    // Without this a reader that refuses everything would pass.
    QVERIFY2(inside > 0, "the real folder must still be read while it is in place");
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestACPClient)
#include "TestACPClient.moc"

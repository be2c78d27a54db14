/*
 * Tests text embedding on three levels: an engine built around a recording model, the static
 * Embedder functions with their shared engine, and a separate probe process. A text is trimmed,
 * cut to 1000 characters and handed to the model, whose doubles come back as floats; blank text
 * stops before the model is made. The recording model notes what reached it and how many callers
 * were inside, which shows the cut, the lazy creation and the locking. Tests that look at the
 * recording model must embed something first, because the factory runs on first use.
 */
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
#include <thread>

#include "ProbeRunner.h"
#include "Services/Finds/Embedder.h"
#include "Services/Finds/EmbeddingModel.h"
#include "TempHome.h"

using namespace tolvar;
using namespace std::chrono_literals;

namespace {

// A model that answers with a fixed vector (or none), records what it was
// asked and how many callers were inside it at once.
class RecordingModel final : public EmbeddingModel
{
public:
    std::optional<QList<double>> answer = QList<double>{1.0};
    std::chrono::microseconds dwell{0};
    QStringList asked;
    std::atomic_int inside{0};
    // High-water mark of inside; a value of 1 after a threaded run means no two calls overlapped.
    std::atomic_int mostInside{0};
    std::atomic_int calls{0};

    std::optional<QList<double>> vector(const QString &text) override
    {
        const int now = ++inside;
        int seen = mostInside.load();
        // A failed exchange reloads seen, so the mark can rise but not fall. With now 2 and seen 1
        // it stores 2; if another thread stored 3 meanwhile, seen becomes 3 and the loop ends.
        while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
        }
        ++calls;
        asked << text; // safe: the embedder's lock keeps callers apart
        if (dwell.count() > 0)
            std::this_thread::sleep_for(dwell);
        --inside;
        return answer;
    }
};

// The engine owns its model; the test keeps a plain pointer to look inside.
struct Rig {
    // Null until the factory has run, and valid as long as the engine keeps the model.
    RecordingModel *model = nullptr;
    std::atomic_int made{0};
    // Declared last and so destroyed first, while the members its factory reaches through this
    // still exist.
    std::unique_ptr<Embedder::Engine> engine;

    explicit Rig(std::function<void(RecordingModel &)> setup = {}, std::chrono::milliseconds makeDelay = 0ms)
    {
        engine = std::make_unique<Embedder::Engine>([this, setup, makeDelay] {
            // Counted before the delay, so a second thread entering the factory meanwhile would
            // show up too.
            ++made;
            std::this_thread::sleep_for(makeDelay);
            auto m = std::make_unique<RecordingModel>();
            if (setup)
                setup(*m);
            // Taken before the move below, which leaves m null.
            model = m.get();
            return std::unique_ptr<EmbeddingModel>(std::move(m));
        });
    }
};

QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Walks the length of a, so b must be at least as long. For vectors of length 1 the result is
// their cosine similarity.
double dot(const QList<float> &a, const QList<float> &b)
{
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += double(a.at(i)) * double(b.at(i));
    return sum;
}

} // namespace

// Qt Test calls the private slots in declaration order, initTestCase first, and runs a test once
// per row of its _data slot.
class TestEmbedder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void blankTextHasNoVector_data();
    void blankTextHasNoVector();
    void modelSeesTrimmedCutText_data();
    void modelSeesTrimmedCutText();
    void convertsToFloats();
    void withoutModelNothingBlocks();
    void callsNeverOverlap();
    void sharedEmbedderIgnoresSurroundingsAndTail();
    void hashedModelShape();
    void hashedModelRanksRelatedTexts();
    void probeMatchesInProcess();

private:
    std::unique_ptr<testing::TempHome> m_home;
};

void TestEmbedder::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

void TestEmbedder::blankTextHasNoVector_data()
{
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("empty")                 << QString();
    QTest::newRow("spaces tabs newlines")  << QStringLiteral("  \t\n \r\n\t ");
    // No-break space, line separator, em space and next line: blankness follows Unicode, not just
    // ASCII.
    QTest::newRow("unicode separators")    << QStringLiteral("\u00a0\u2028\u2003\u0085");
    // clang-format on
}

void TestEmbedder::blankTextHasNoVector()
{
    QFETCH(QString, text);
    Rig rig;
    // No value at all, which convertsToFloats keeps apart from a present but empty vector.
    QCOMPARE(rig.engine->embed(text), std::nullopt);
    QCOMPARE(rig.made.load(), 0); // the model is not even made
    QCOMPARE(Embedder::embed(text), std::nullopt);
}

void TestEmbedder::modelSeesTrimmedCutText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("asked");
    const QString cafe = QStringLiteral("e\u0301"); // one character, two code units
    // Three emoji and two joiners: one visible character in 8 UTF-16 code units. A cut at 1000
    // code units would keep 125 of them instead of 1000.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // clang-format off
    QTest::newRow("trimmed both ends")     << QStringLiteral(" \n\tHallo Welt \r\n") << QStringLiteral("Hallo Welt");
    QTest::newRow("exactly 1000")          << repeated(QStringLiteral("a"), 1000) << repeated(QStringLiteral("a"), 1000);
    QTest::newRow("1001 cut to 1000")      << repeated(QStringLiteral("a"), 1001) << repeated(QStringLiteral("a"), 1000);
    // Cutting before trimming would leave 997 letters here.
    QTest::newRow("cut after trimming")    << QStringLiteral("   ") + repeated(QStringLiteral("b"), 1200) << repeated(QStringLiteral("b"), 1000);
    QTest::newRow("combining marks")       << repeated(cafe, 1001) << repeated(cafe, 1000);
    QTest::newRow("emoji sequences")       << repeated(family, 1003) << repeated(family, 1000);
    // clang-format on
}

void TestEmbedder::modelSeesTrimmedCutText()
{
    QFETCH(QString, text);
    QFETCH(QString, asked);
    Rig rig;
    // Has to come first: it makes the model that the next line dereferences.
    QVERIFY(rig.engine->embed(text).has_value());
    QCOMPARE(rig.model->asked, QStringList{asked});
}

void TestEmbedder::convertsToFloats()
{
    // 1e-50 lies below the smallest float and becomes 0, while 3.0e38 still fits under the maximum
    // of about 3.4e38.
    Rig rig([](RecordingModel &m) { m.answer = QList<double>{0.1, -2.5, 1e-50, 3.0e38, 0.0}; });
    QCOMPARE(rig.engine->embed(QStringLiteral("x")), (QList<float>{0.1f, -2.5f, 0.0f, 3.0e38f, 0.0f}));

    // A model without a vector gives none; an empty vector stays empty.
    Rig silent([](RecordingModel &m) { m.answer = std::nullopt; });
    QCOMPARE(silent.engine->embed(QStringLiteral("x")), std::nullopt);
    Rig empty([](RecordingModel &m) { m.answer = QList<double>{}; });
    QCOMPARE(empty.engine->embed(QStringLiteral("x")), QList<float>{});
}

void TestEmbedder::withoutModelNothingBlocks()
{
    std::atomic_int asked{0};
    Embedder::Engine engine([&asked] {
        ++asked;
        return std::unique_ptr<EmbeddingModel>();
    });
    QList<QFuture<bool>> workers;
    for (int t = 0; t < 4; ++t) {
        workers << QtConcurrent::run([&engine] {
            for (int i = 0; i < 100; ++i) {
                // Even an empty vector would count as a failure, since the optional is tested and
                // not its content.
                if (engine.embed(QStringLiteral("text %1").arg(i)))
                    return false;
            }
            return true;
        });
    }
    for (auto &w : workers)
        QVERIFY(w.result());
    QCOMPARE(asked.load(), 1); // asked once, then none for good
}

void TestEmbedder::callsNeverOverlap()
{
    // A slow factory and a start line widen the race on first use.
    Rig rig([](RecordingModel &m) { m.dwell = 200us; }, 50ms);
    constexpr int kThreads = 8;
    constexpr int kCalls = 40;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    std::atomic_int vectors{0};
    for (int t = 0; t < kThreads; ++t) {
        // The threads hold references to locals of this function, so they must be joined before it
        // returns. They just count; the checks follow on the test's own thread.
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kCalls; ++i)
                vectors += rig.engine->embed(QStringLiteral("satz")) ? 1 : 0;
        });
    }
    for (auto &t : threads)
        t.join();
    QCOMPARE(vectors.load(), kThreads * kCalls);
    QCOMPARE(rig.made.load(), 1);
    QCOMPARE(rig.model->calls.load(), kThreads * kCalls);
    QCOMPARE(rig.model->mostInside.load(), 1);
}

void TestEmbedder::sharedEmbedderIgnoresSurroundingsAndTail()
{
    const QString head = repeated(QStringLiteral("wort "), 199) + QStringLiteral("endes"); // 1000 characters
    QCOMPARE(head.size(), 1000);
    const auto plain = Embedder::embed(head);
    QVERIFY(plain.has_value());
    QCOMPARE(Embedder::embed(QStringLiteral("\n\t  ") + head + QStringLiteral("  \n")), plain);
    // The X touches the last word, so the cut has to fall at exactly 1000 characters, even inside
    // a word.
    QCOMPARE(Embedder::embed(QStringLiteral("  ") + head + QStringLiteral("X ganz anderer Schluss")), plain);
    // Changes character 1000 itself, which is still within the cut and must alter the vector.
    QVERIFY(Embedder::embed(head.left(999) + QStringLiteral("X")) != plain);
    // The shared engine is made now; its model can no longer be swapped.
    QVERIFY(!Embedder::setModelFactory([] { return std::unique_ptr<EmbeddingModel>(); }));
}

void TestEmbedder::hashedModelShape()
{
    HashedEmbeddingModel model;
    const auto v = model.vector(QStringLiteral("Strobian scannt Projekte"));
    QVERIFY(v.has_value());
    QCOMPARE(v->size(), HashedEmbeddingModel::kDimension);
    double squares = 0;
    for (const double x : *v)
        squares += x * x;
    QVERIFY(std::abs(squares - 1.0) < 1e-12);
    QCOMPARE(model.vector(QStringLiteral("Strobian scannt Projekte")), v);
    QCOMPARE(model.vector(QStringLiteral("STROBIAN, scannt... Projekte!")), v); // case and punctuation fold away
    // Without words there is nothing to scale to length 1, so the answer is no vector rather than
    // zeros.
    QCOMPARE(model.vector(QStringLiteral("!!! ??? ---")), std::nullopt);
    QCOMPARE(Embedder::embed(QStringLiteral("!!! ???")), std::nullopt);
    // Lower-casing covers accented letters, digits stay in their word, and hyphen, comma and space
    // separate.
    QCOMPARE(HashedEmbeddingModel::words(QStringLiteral("Café-Bar x2, Ü")),
             (QStringList{QStringLiteral("café"), QStringLiteral("bar"), QStringLiteral("x2"), QStringLiteral("ü")}));
}

void TestEmbedder::hashedModelRanksRelatedTexts()
{
    // Just "git" is shared as a whole word; the other two pairs have a common beginning, as in
    // "scanner" and "scanning".
    const auto query = Embedder::embed(QStringLiteral("git repository scanner"));
    const auto close = Embedder::embed(QStringLiteral("scanning git repositories"));
    const auto far = Embedder::embed(QStringLiteral("chocolate cake recipe"));
    QVERIFY(query && close && far);
    QVERIFY2(dot(*query, *close) > 0.4, "shared words and stems must bring texts together");
    QVERIFY(dot(*query, *close) > dot(*query, *far) + 0.3);
}

void TestEmbedder::probeMatchesInProcess()
{
    const QString text = QStringLiteral("Tolvar findet verlassene Projekte");
    const auto out = testing::runProbe({QStringLiteral("embed"), text});
    QCOMPARE(out.exitCode, 0);
    // Output that is no JSON gives an empty array, which the size check below turns into a
    // failure.
    const QJsonArray array = QJsonDocument::fromJson(out.out).array();
    const auto here = Embedder::embed(text);
    QVERIFY(here.has_value());
    QCOMPARE(array.size(), here->size());
    // Another process gives the same vector: no per-process hash seed.
    for (qsizetype i = 0; i < array.size(); ++i)
        QCOMPARE(float(array.at(i).toDouble()), here->at(i));
    const auto blank = testing::runProbe({QStringLiteral("embed"), QStringLiteral(" \n ")});
    QCOMPARE(blank.out, QByteArray("none\n"));
    QCOMPARE(testing::runProbe({QStringLiteral("embed")}).exitCode, 2);
}

QTEST_GUILESS_MAIN(TestEmbedder)
#include "TestEmbedder.moc"

/*
 * Checks how TolvarStore counts capability tags, builds its embedding index, searches it and
 * answers questions from the hits. Each test writes project records into a folder of its own, then
 * builds a store over that folder, so later edits to a record reach the store through a reload.
 * Index rebuilds finish in the background, which is why tests wait for isIdle() before they read
 * capabilityIndex() or search. Expected scores are worked out again from the embedder's own
 * vectors, while a marker-driven model stands in where a missing, short or slow vector is needed.
 */
#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QFile>

#include <atomic>
#include <cmath>

#include "FakeProvider.h"
#include "Services/Finds/Embedder.h"
#include "Services/Finds/EmbeddingModel.h"
#include "Services/Store/StoreTexts.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

// QtTest uses one object for the whole run, so m_home is shared by the tests and m_case is what
// keeps their projects apart. A test that needs other state has to build it itself after init().
class TestStoreKnowledge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void tagsOfSpelledVariants();
    void histogramOrderAndTop();
    void nothingStored();
    void searchOnTheRealEmbedder();
    void tiesAndExactMinimum();
    void missingVectorsAndOtherLengths();
    void lastRebuildWins();
    void fullReloadFollowsCapabilities();
    void questionPrompt();
    void questionWithoutHitsOrProvider();
    void startUpTaskBuildsTheIndex();

private:
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    // A project folder whose report holds these capabilities (a JSON list),
    // plus any other record fields.
    void project(const QString &name, const QByteArray &capabilities, const QByteArray &fields = {}) const;
    // Without an engine env.embedder is null, and the tests that rely on this expect the vectors
    // of the static Embedder::embed(). With startUp false no index exists until a test asks for a
    // rebuild or a reload starts one.
    std::unique_ptr<TolvarStore> store(std::shared_ptr<Embedder::Engine> engine = nullptr,
                                       bool startUp = false) const;
    static void rebuilt(TolvarStore &store)
    {
        store.rebuildCapabilityIndex();
        // On a timeout the macro by default returns from this helper alone; the calling test then
        // goes on and fails at its next check of the index.
        QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 20000);
    }
    static QString fixture(const QString &name)
    {
        // The macro has to be a string literal, as it is joined to "/prompts/" at compile time. A
        // missing fixture ends the whole run through qFatal, so callers get file content or
        // nothing at all.
        QFile file(QStringLiteral(TOLVAR_TEST_DATA_DIR "/prompts/") + name);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("no fixture %s", qPrintable(name));
        return QString::fromUtf8(file.readAll());
    }

    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

namespace {

QByteArray capability(const QByteArray &name, const QByteArray &detail, const QByteArray &tags)
{
    // The parts are spliced in without escaping, so name and detail must not hold quotes or
    // backslashes. tags is the inside of a JSON list with its own quotes: "Log C", "c" and "\"x\""
    // give {"name":"Log C","detail":"c","tags":["x"]}, and empty tags give [].
    return R"({"name":")" + name + R"(","detail":")" + detail + R"(","tags":[)" + tags + "]}";
}

// The real model for every text, except none for texts holding "NOVEC",
// three numbers for texts holding "SHORT", and a pause for "SLOW".
class TestModel final : public EmbeddingModel
{
public:
    // Markers match anywhere in the text and with their exact case. The text embedded for a
    // capability begins with its name, so a marker in the name is enough. NOVEC is tested first
    // and wins over the other two.
    std::optional<QList<double>> vector(const QString &text) override
    {
        if (text.contains(QLatin1String("NOVEC")))
            return std::nullopt;
        if (text.contains(QLatin1String("SHORT")))
            return QList<double>{1, 0, 0};
        // Blocks the embedding thread and then goes on to the real vector: a SLOW text is late,
        // yet indexed like any other.
        if (text.contains(QLatin1String("SLOW")))
            QThread::msleep(300);
        return m_real.vector(text);
    }

private:
    HashedEmbeddingModel m_real;
};

std::shared_ptr<Embedder::Engine> testEngine()
{
    // The engine takes a factory, not a model. Returning a null pointer from such a factory is how
    // missingVectorsAndOtherLengths() gets an engine without a model.
    return std::make_shared<Embedder::Engine>([] { return std::make_unique<TestModel>(); });
}

// Keeps the order of the index, so comparing the result with a list checks order as well as
// content.
QStringList namesOf(const QList<IndexedCapability> &index)
{
    QStringList names;
    for (const IndexedCapability &entry : index)
        names.append(entry.projectName + QLatin1Char('/') + entry.capability.name);
    return names;
}

QStringList hitNames(const QList<CapabilityHit> &hits)
{
    QStringList names;
    for (const CapabilityHit &hit : hits)
        names.append(hit.project + QLatin1Char('/') + hit.capability.name);
    return names;
}

// The cosine in double precision, from the real embedder's vectors.
double realCosine(const QString &a, const QString &b)
{
    // Both texts need a vector, and of equal length: the results are dereferenced unchecked and vb
    // is read up to the size of va. A vector of zeros would make the division below meaningless.
    const auto va = Embedder::embed(a);
    const auto vb = Embedder::embed(b);
    double dot = 0, na = 0, nb = 0;
    for (qsizetype i = 0; i < va->size(); ++i) {
        dot += double(va->at(i)) * double(vb->at(i));
        na += double(va->at(i)) * double(va->at(i));
        nb += double(vb->at(i)) * double(vb->at(i));
    }
    return dot / (std::sqrt(na) * std::sqrt(nb));
}

} // namespace

void TestStoreKnowledge::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestStoreKnowledge::init()
{
    // Raised before the folder is made, so the first test works in ws1 and no test finds the
    // projects of an earlier one.
    ++m_case;
    QDir().mkpath(root());
}

void TestStoreKnowledge::project(const QString &name, const QByteArray &capabilities, const QByteArray &fields) const
{
    // Calling this again with the same name replaces the record. The reload tests use that to
    // change a project while a store is already open.
    const QString path = root() + QLatin1Char('/') + name;
    QDir().mkpath(path + QStringLiteral("/.git"));
    QByteArray record = R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
                        + R"(","git":{"is_repo":true,"has_uncommitted_changes":false})";
    // Null and empty differ here: QByteArray() leaves the report out, while QByteArray("") writes
    // a report with an empty capability list. nothingStored() needs both forms.
    if (!capabilities.isNull())
        record += R"(,"report":{"capabilities":[)" + capabilities + "]}";
    // A record always carries a score card, possibly empty.
    record += "," + (fields.isEmpty() ? QByteArray(R"("scoring":{})") : fields);
    // Fields passed by the caller replace the default score card instead of adding to it, so they
    // have to bring their own "scoring" entry. The closing brace of the record is added here,
    // after them.
    writeRecord(path, record + "}");
}

std::unique_ptr<TolvarStore> TestStoreKnowledge::store(std::shared_ptr<Embedder::Engine> engine, bool startUp) const
{
    // The settings are not handed to the store but saved, so this must happen before the store is
    // constructed. Watching just root() keeps the projects of other tests out of its lists.
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    config.jcodeModel = QStringLiteral("jm");
    config.watchedFolders.append(WatchFolder::create(root()));
    config.save();
    StoreEnvironment env = StoreEnvironment::headless();
    env.embedder = std::move(engine);
    env.startUpTask = startUp;
    // A database inside the case folder gives each test an empty one. Two stores made in the same
    // test share it.
    env.findsDatabase = root() + QStringLiteral("/finds.db");
    return std::make_unique<TolvarStore>(env);
}

// -- tags --------------------------------------------------------------------------------

void TestStoreKnowledge::tagsOfSpelledVariants()
{
    project(QStringLiteral("alpha"), capability("Log A", "a", R"(" Logging")") + ","
                                         + capability("Log B", "b", R"("logging","logging")"));
    project(QStringLiteral("beta"), capability("Log C", "c", R"("LOGGING ")"));
    project(QStringLiteral("gamma"), QByteArray()); // no report at all
    auto s = store();

    // " Logging", "logging" twice and "LOGGING " fall into one row once trimmed and lower-cased: 1
    // + 2 + 1 = 4 uses in the two projects alpha and beta.
    const QList<TagStat> rows = s->tagHistogram(30);
    QCOMPARE(rows.size(), 1);
    // Twice in one capability counts twice; two projects once each.
    QCOMPARE(rows.first(), (TagStat{QStringLiteral("logging"), 4, 2}));
    // The universe ignores case but does not trim: " logging", "logging" and "logging " are three
    // tags. They come from three capabilities in two projects; gamma has no report and is not
    // counted.
    QCOMPARE(s->tagUniverse(), (TagUniverse{3, 3, 2}));
    QCOMPARE(s->portfolioCapabilityTotal(), 3);

    // The lookup ignores case but keeps surrounding spaces, so "LOGGING" misses Log A and Log C,
    // which the histogram counts under the same row. Log B carries the tag twice and is still
    // listed once.
    const QList<ProjectCapability> tagged = s->capabilitiesWithTag(QStringLiteral("LOGGING"));
    QCOMPARE(tagged.size(), 1);
    QCOMPARE(tagged.first().capability.name, QStringLiteral("Log B"));
    QCOMPARE(tagged.first().project, QStringLiteral("alpha"));
    QCOMPARE(s->capabilitiesWithTag(QStringLiteral(" logging")).first().capability.name, QStringLiteral("Log A"));
}

void TestStoreKnowledge::histogramOrderAndTop()
{
    project(QStringLiteral("Zeta"), capability("Z", "z", R"("expo","ci")"));
    project(QStringLiteral("alpha"), capability("A", "a", R"("ci","expo","web","")") + ","
                                         + capability("A2", "a", R"("Web")"));
    auto s = store();
    const QList<TagStat> rows = s->tagHistogram(30);
    // "web" and "Web" merge into two uses within one project. All three rows have a count of 2, so
    // their order here shows the tie-break and not the count.
    QCOMPARE(rows, (QList<TagStat>{{QStringLiteral("ci"), 2, 2}, {QStringLiteral("expo"), 2, 2},
                                   {QStringLiteral("web"), 2, 1}}));
    // The argument caps the number of rows; 0 is a valid cap and yields none.
    QCOMPARE(s->tagHistogram(2).size(), 2);
    QVERIFY(s->tagHistogram(0).isEmpty());
    // The empty tag counts in the universe only.
    QCOMPARE(s->tagUniverse(), (TagUniverse{4, 3, 2}));
    // By project name in the user's collation, not by code point.
    const QList<ProjectCapability> ci = s->capabilitiesWithTag(QStringLiteral("ci"));
    QCOMPARE(ci.size(), 2);
    // By code point Zeta would come first, since Z is 90 and a is 97.
    QCOMPARE(ci.at(0).project, QStringLiteral("alpha"));
    QCOMPARE(ci.at(1).project, QStringLiteral("Zeta"));
}

void TestStoreKnowledge::nothingStored()
{
    project(QStringLiteral("alpha"), QByteArray());
    project(QStringLiteral("beta"), QByteArray(""));
    auto s = store();
    // The spy has to exist before the rebuild, because with nothing to embed the signal is sent
    // within the call itself.
    QSignalSpy changed(s.get(), &TolvarStore::capabilityIndexChanged);
    s->rebuildCapabilityIndex();
    // At once, without a task.
    QCOMPARE(changed.size(), 1);
    QVERIFY(s->isIdle());
    QVERIFY(s->capabilityIndex().isEmpty());
    QVERIFY(s->searchPortfolio(QStringLiteral("logging"), 8, 0.25f).isEmpty());
    QVERIFY(s->tagHistogram(30).isEmpty());
    // Both projects are known to the store, yet projects without capabilities do not count here.
    QCOMPARE(s->tagUniverse(), TagUniverse{});
    QCOMPARE(s->portfolioCapabilityTotal(), 0);
}

// -- search ------------------------------------------------------------------------------

void TestStoreKnowledge::searchOnTheRealEmbedder()
{
    project(QStringLiteral("alpha"), capability("Log-Rotation", "Rotiert Logdateien täglich.", R"("logging")") + ","
                                         + capability("CSV-Export", "Tabellen als CSV speichern.", R"("export")"));
    project(QStringLiteral("beta"), capability("OAuth-Login", "Login über GitHub.", R"("auth")"));
    auto s = store();
    rebuilt(*s);
    // Projects come in the order of the cache, and inside a project the order of its record is
    // kept: Log-Rotation stays ahead of CSV-Export.
    QCOMPARE(namesOf(s->capabilityIndex()),
             (QStringList{"alpha/Log-Rotation", "alpha/CSV-Export", "beta/OAuth-Login"}));
    // Pins the text that is embedded: name, detail and tags joined by " · ". A change to that
    // format changes the vectors and with them every score.
    QCOMPARE(s->capabilityIndex().first().embedding,
             *Embedder::embed(QStringLiteral("Log-Rotation · Rotiert Logdateien täglich. · logging")));

    // The expected order comes from the real vectors, not from meaning.
    const QString query = QStringLiteral("Logdateien rotieren");
    // A cosine is not below -1, so this minimum lets each entry through and the whole ranking can
    // be compared.
    const QList<CapabilityHit> all = s->searchPortfolio(query, 8, -1.0f);
    QCOMPARE(all.size(), 3);
    QList<QPair<double, QString>> expected;
    for (const auto &entry : s->capabilityIndex()) {
        expected.append({realCosine(query, CapabilityIndex::embeddingText(entry.capability)),
                         entry.projectName + QLatin1Char('/') + entry.capability.name});
    }
    // Stable, so that entries with equal scores stay in index order, as the search itself keeps
    // them.
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList expectedNames;
    for (const auto &pair : expected)
        expectedNames.append(pair.second);
    QCOMPARE(hitNames(all), expectedNames);
    // Hits carry float scores while the expected ones are computed in double, hence a tolerance
    // instead of equality.
    for (qsizetype i = 0; i < all.size(); ++i)
        QVERIFY(std::abs(double(all.at(i).score) - expected.at(i).first) < 1e-5);
    QCOMPARE(hitNames(s->searchPortfolio(query, 1, -1.0f)), QStringList{expectedNames.first()});
    QVERIFY(s->searchPortfolio(query, 0, -1.0f).isEmpty());
    // A blank query finds nothing even at a minimum that would let every entry pass.
    QVERIFY(s->searchPortfolio(QStringLiteral("  \n "), 8, -1.0f).isEmpty());
}

void TestStoreKnowledge::tiesAndExactMinimum()
{
    // The same capability in three projects: equal scores keep cache order.
    for (const char *name : {"gamma", "alpha", "beta"})
        project(QString::fromLatin1(name), capability("Sync-Engine", "Gleicht Daten ab.", R"("sync")"));
    auto s = store();
    rebuilt(*s);
    const QList<CapabilityHit> hits = s->searchPortfolio(QStringLiteral("Daten abgleichen"), 8, -1.0f);
    // The projects were written as gamma, alpha, beta, so this order can't come from the order of
    // creation.
    QCOMPARE(hitNames(hits), (QStringList{"alpha/Sync-Engine", "beta/Sync-Engine", "gamma/Sync-Engine"}));
    // A hit scoring exactly the minimum stays; just above it, none does.
    const float score = hits.first().score;
    QCOMPARE(s->searchPortfolio(QStringLiteral("Daten abgleichen"), 8, score).size(), 3);
    // nextafter gives the smallest float above the score. Even that one step has to drop all three
    // hits, which shows that the minimum is compared without any slack.
    QVERIFY(s->searchPortfolio(QStringLiteral("Daten abgleichen"), 8, std::nextafter(score, 2.0f)).isEmpty());
}

void TestStoreKnowledge::missingVectorsAndOtherLengths()
{
    project(QStringLiteral("alpha"), capability("NOVEC Kein Vektor", "x", R"("tag")") + ","
                                         + capability("SHORT kurz", "y", "") + ","
                                         + capability("Bildskalierung", "Skaliert Bilder.", R"("bild")"));
    auto s = store(testEngine());
    rebuilt(*s);
    // An entry without a vector is left out, while the one with three numbers is kept: the length
    // is not checked when the index is built.
    QCOMPARE(namesOf(s->capabilityIndex()), (QStringList{"alpha/SHORT kurz", "alpha/Bildskalierung"}));
    // Still counted everywhere else.
    QCOMPARE(s->portfolioCapabilityTotal(), 3);
    // The tags "tag" and "bild", three capabilities including the one without a vector, one
    // project.
    QCOMPARE(s->tagUniverse(), (TagUniverse{2, 3, 1}));
    // A vector of another length scores 0: a hit only at a minimum of 0.
    QVERIFY(!hitNames(s->searchPortfolio(QStringLiteral("Bilder"), 8, 0.25f)).contains(QStringLiteral("alpha/SHORT kurz")));
    QVERIFY(hitNames(s->searchPortfolio(QStringLiteral("Bilder"), 8, 0.0f)).contains(QStringLiteral("alpha/SHORT kurz")));

    // Without a model nothing is indexed, although capabilities exist.
    auto none = store(std::make_shared<Embedder::Engine>([] { return std::unique_ptr<EmbeddingModel>(); }));
    // The rebuild has to end on its own although no model can be made; the wait would time out
    // otherwise.
    rebuilt(*none);
    QVERIFY(none->capabilityIndex().isEmpty());
    QCOMPARE(none->portfolioCapabilityTotal(), 3);
}

void TestStoreKnowledge::lastRebuildWins()
{
    // The pause gives the second rebuild, which embeds a single short text, the chance to overtake
    // the first.
    project(QStringLiteral("alpha"), capability("SLOW erste", "a", "") + "," + capability("zweite", "b", ""));
    auto s = store(testEngine());
    QList<QStringList> assigned;
    // The index is read inside the signal, so each entry of assigned shows what was in place at
    // that moment and a half-filled list would be noticed.
    connect(s.get(), &TolvarStore::capabilityIndexChanged, this,
            [&]() { assigned.append(namesOf(s->capabilityIndex())); });
    s->rebuildCapabilityIndex();
    // The records change; the running rebuild keeps what it took, and the
    // reload starts the second one.
    project(QStringLiteral("alpha"), capability("dritte", "c", ""));
    // Finds other capabilities than the cached ones, which is what makes the reload start a
    // rebuild of its own.
    s->refreshCache();
    QTRY_VERIFY_WITH_TIMEOUT(s->isIdle(), 20000);

    // Both lists were assigned, whole, and the last one stays.
    QCOMPARE(assigned.size(), 2);
    // Compared as a set because either rebuild may finish first. What is fixed is that each
    // delivers one complete list and that the index equals the one delivered last.
    QCOMPARE(QSet<QStringList>(assigned.cbegin(), assigned.cend()),
             (QSet<QStringList>{{"alpha/SLOW erste", "alpha/zweite"}, {"alpha/dritte"}}));
    QCOMPARE(namesOf(s->capabilityIndex()), assigned.last());
}

void TestStoreKnowledge::fullReloadFollowsCapabilities()
{
    project(QStringLiteral("alpha"), capability("Log-Rotation", "Rotiert Logdateien täglich.", R"("logging")"));
    project(QStringLiteral("beta"), QByteArray());
    auto s = store();
    rebuilt(*s);
    const QString login = QStringLiteral("Login über GitHub");
    // The counterpart of the last search below: with Log-Rotation alone nothing reaches 0.25 for
    // this query.
    QVERIFY(s->searchPortfolio(login, 8, 0.25f).isEmpty());
    // Created after the first rebuild, so the counts below cover reloads only.
    QSignalSpy rebuilds(s.get(), &TolvarStore::capabilityIndexChanged);

    // "Von Disk neu einlesen" after the capability scan of another copy
    // wrote beta's record: the tag map and the search agree again.
    project(QStringLiteral("beta"), capability("OAuth-Login", "Login über GitHub.", R"("auth")"));
    s->rediscoverProjects();
    s->refreshCache();
    // The reload starts one rebuild. Whether its embedding is still on its
    // thread when the reload returns is up to the scheduler: on a busy
    // machine the few vectors may be done before the main thread runs on,
    // and the rebuild then ends within the call.
    QTRY_VERIFY_WITH_TIMEOUT(s->isIdle(), 20000);
    QCOMPARE(rebuilds.size(), 1);
    QCOMPARE(s->tagHistogram(30).size(), 2);
    // value(0) yields an empty string when there is no hit, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(hitNames(s->searchPortfolio(login, 8, 0.25f)).value(0), QStringLiteral("beta/OAuth-Login"));

    // A reload that changes other fields only leaves the index alone.
    project(QStringLiteral("beta"), capability("OAuth-Login", "Login über GitHub.", R"("auth")"),
            R"("scoring":{},"favorite":3)");
    s->refreshCache();
    QTRY_VERIFY_WITH_TIMEOUT(s->isIdle(), 20000);
    // Shows that the reload did read the new record. Without this check an unchanged rebuild count
    // could also mean that nothing was reloaded.
    QCOMPARE(s->cachedFolders().value(1).data->favorite, std::optional<qint64>(3));
    QCOMPARE(rebuilds.size(), 1);

    // Capabilities gone from a record leave the index with the reload.
    project(QStringLiteral("alpha"), QByteArray());
    s->refreshCache();
    QTRY_VERIFY_WITH_TIMEOUT(s->isIdle(), 20000);
    // Removing capabilities counts as a change just as adding them does, so one more rebuild runs.
    QCOMPARE(rebuilds.size(), 2);
    QCOMPARE(namesOf(s->capabilityIndex()), QStringList{QStringLiteral("beta/OAuth-Login")});
}

// -- the question --------------------------------------------------------------------------

void TestStoreKnowledge::questionPrompt()
{
    project(QStringLiteral("alpha"), capability("OAuth-Login", "Login über GitHub mit PKCE.", R"("auth")"),
            R"("scoring":{"overall_gem_score":70})");
    project(QStringLiteral("beta"), capability("Zahlenreihen", "Diagramme zeichnen.", R"("chart")"));
    auto s = store();
    auto provider = std::make_shared<FakeProvider>();
    provider->answer = [](const QString &) { return QStringLiteral("  alpha hat es.\n"); };
    s->adoptProvider(provider);
    rebuilt(*s);

    const QString question = QStringLiteral(" Wo steckt OAuth? ");
    // Makes sure beforehand that exactly one capability reaches 0.25, since the prompt fixture
    // compared below depends on which hits go into it.
    QCOMPARE(hitNames(s->searchPortfolio(question, 8, 0.25f)), QStringList{"alpha/OAuth-Login"});
    const QString answer = Async::runToCompletion(s->askPortfolio(question));
    // The answer as it came, untrimmed; the deep model.
    QCOMPARE(answer, QStringLiteral("  alpha hat es.\n"));
    QCOMPARE(provider->prompts, QStringList{fixture(QStringLiteral("portfolio-question.txt"))});
    // "jm" is the jcodeModel that store() saved in the settings.
    QCOMPARE(provider->models, QStringList{"jm"});
}

void TestStoreKnowledge::questionWithoutHitsOrProvider()
{
    // Score and note are what the brief line expected below is made of: "alpha — Notiz — impact
    // 70".
    project(QStringLiteral("alpha"), capability("OAuth-Login", "Login.", ""), R"("scoring":{"overall_gem_score":70,"ai_note":"Notiz"})");
    auto s = store();
    auto provider = std::make_shared<FakeProvider>();
    s->adoptProvider(provider);
    rebuilt(*s);
    // The answer does not matter here and is dropped; the prompt the provider recorded is what is
    // checked.
    Async::runToCompletion(s->askPortfolio(QStringLiteral("Zzzq?")));
    // No hit: the brief stands in.
    QVERIFY(provider->prompts.first().contains(
        QStringLiteral("— Detail):\n- alpha — Notiz — impact 70\n\nAntworte")));

    // No hit and no scored project: an empty context.
    project(QStringLiteral("alpha"), capability("OAuth-Login", "Login.", ""));
    s->refreshCache();
    provider->answer = [](const QString &) -> QString { throw FakeProviderError(QStringLiteral("tot")); };
    // An error thrown by the provider must not leave askPortfolio(); the caller gets a fixed text
    // in place of an answer.
    QCOMPARE(Async::runToCompletion(s->askPortfolio(QStringLiteral("Zzzq?"))), StoreTexts::questionFailed());
    QCOMPARE(provider->prompts.last(), fixture(QStringLiteral("portfolio-question-empty.txt")));
    QCOMPARE(StoreTexts::questionFailed(), QStringLiteral("⚠️ Anfrage fehlgeschlagen."));

    // No tool for the settings' provider.
    auto bare = store();
    // The fake was adopted by the other store. Its prompt count staying the same shows that this
    // question went to no provider there.
    const int before = int(provider->prompts.size());
    QCOMPARE(Async::runToCompletion(bare->askPortfolio(QStringLiteral("Wo?"))), QStringLiteral("⚠️ Kein AI-Provider."));
    QCOMPARE(provider->prompts.size(), before);
}

void TestStoreKnowledge::startUpTaskBuildsTheIndex()
{
    project(QStringLiteral("alpha"), capability("Log-Rotation", "Rotiert Logs.", R"("logging")"));
    auto s = store(nullptr, true);
    // Right after construction the index is still empty: the start-up task fills it later, while
    // the wait below lets events run.
    QVERIFY(s->capabilityIndex().isEmpty());
    // Both conditions are needed, as the store could also be idle before the task has begun.
    QTRY_VERIFY_WITH_TIMEOUT(!s->capabilityIndex().isEmpty() && s->isIdle(), 20000);
    QCOMPARE(namesOf(s->capabilityIndex()), QStringList{"alpha/Log-Rotation"});
}

// Runs on a QCoreApplication, so no display is needed. The .moc include must follow because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestStoreKnowledge)
#include "TestStoreKnowledge.moc"

// Incremental search: normalisation, prefix and contain matching, relevance order, slicing
// with cancellation, and limits.
#include "session/client/async_search.h"

#include <QSignalSpy>
#include <QtTest>

using namespace hv::search;

// Exercises text search in layers: normalising text, matching one item, ordering hits, and finally
// AsyncSearch, which walks a list in slices and reports through signals. The first three are plain
// function calls checked directly. For the asynchronous tests, spies are attached before search()
// because the first report can be emitted inside that call, and later slices need the event loop,
// which the QTRY macros run. resultsReady carries item indices and the query, while finished marks
// the end of a search.
class TestAsyncSearch : public QObject {
  Q_OBJECT
private slots:
  void normalizeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("nfkc");
    QTest::addColumn<bool>("ignoreWs");
    QTest::addColumn<QString>("expected");
    // With the default flags, case is folded and both spaces are removed, not merged into one.
    QTest::newRow("default") << "Hello  World" << false << true << true << "helloworld";
    QTest::newRow("keep spaces") << "Hello World" << false << true << false << "hello world";
    QTest::newRow("case sensitive") << "Hello" << true << true << true << "Hello";
    // Compatibility normalisation splits the single ligature character into f and i, so a typed
    // "file" can find it. The next row turns that off and keeps the character.
    QTest::newRow("nfkc folds ligature") << QString::fromUtf8("\xef\xac\x81le") << false << true << true << "file";
    QTest::newRow("nfc keeps ligature") << QString::fromUtf8("\xef\xac\x81le") << false << false << true
                                        << QString::fromUtf8("\xef\xac\x81le");
  }
  void normalizeText() {
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, nfkc);
    QFETCH(bool, ignoreWs);
    QFETCH(QString, expected);
    SearchOptions o;
    o.caseSensitive = caseSensitive;
    o.normalizeUnicode = nfkc;
    o.ignoreWhitespace = ignoreWs;
    QCOMPARE(normalize(text, o), expected);
  }

  void matching() {
    SearchOptions prefix;
    // The second text of the item matches, and that text is returned. "-" stands for no match, so
    // a miss shows up clearly in the failure output.
    QCOMPARE(matchQuery({"Smile", "grin"}, "gri", prefix).value_or("-"), QStringLiteral("grin"));
    // By default the match must start at the beginning of the text, and the start of a later word
    // is not enough.
    QVERIFY(!matchQuery({"big smile"}, "smi", prefix));
    SearchOptions contain;
    contain.contain = true;
    contain.ignoreWhitespace = false;
    QCOMPARE(matchQuery({"big smile"}, "smi", contain).value_or("-"), QStringLiteral("big smile"));
  }

  void relevance_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("query");
    // The expected order lists positions in texts, best hit first.
    QTest::addColumn<QList<int>>("order");
    // whole word (15) > word start (7) > inside a word (3); ties: shorter first, then stable.
    QTest::newRow("boundaries") << QStringList{"xcatx", "cat food", "cat", "the cat"} << "cat" << QList<int>{2, 3, 1, 0};
    // "cat" after an underscore ranks as a word start, above the one inside "xcat", although
    // "xcat" is shorter.
    QTest::newRow("underscore counts as boundary") << QStringList{"xcat", "big_cat"} << "cat" << QList<int>{1, 0};
    QTest::newRow("stable on ties") << QStringList{"ab c", "ab d"} << "ab" << QList<int>{0, 1};
    // Read as a pattern, "a+" would also match the a in "a.b". Taken literally, it is found only
    // in "a+b", which therefore comes first.
    QTest::newRow("regex characters are literal") << QStringList{"a.b", "a+b"} << "a+" << QList<int>{1, 0};
  }
  void relevance() {
    QFETCH(QStringList, texts);
    QFETCH(QString, query);
    QFETCH(QList<int>, order);
    QList<SearchHit> hits;
    for (int i = 0; i < texts.size(); ++i)
      hits.append({i, texts.at(i)});
    QList<int> got;
    for (const SearchHit &h : orderSearchItems(hits, query))
      got << h.index;
    QCOMPARE(got, order);
  }

  void emptyQueryAnswersAtOnce() {
    AsyncSearch s;
    s.setItems({{"a"}});
    QSignalSpy spy(&s, &AsyncSearch::resultsReady);
    // The query is empty once its spaces are removed. The count is read without running the event
    // loop, so the empty answer must be emitted before search() returns.
    s.search("   ");
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.at(0).at(0).value<QList<int>>().isEmpty());
  }

  void noMatchReportsEmpty() {
    AsyncSearch s;
    s.setItems({{"alpha"}, {"beta"}});
    QSignalSpy results(&s, &AsyncSearch::resultsReady);
    QSignalSpy done(&s, &AsyncSearch::finished);
    s.search("zzz");
    QTRY_COMPARE(done.count(), 1);
    // A search without hits still sends one empty report, so a view can clear its old results.
    QCOMPARE(results.count(), 1);
    QVERIFY(results.at(0).at(0).value<QList<int>>().isEmpty());
  }

  void limitStopsTheWalk() {
    AsyncSearch s;
    s.setItems({{"ab1"}, {"xx"}, {"ab2"}, {"ab3"}});
    QSignalSpy results(&s, &AsyncSearch::resultsReady);
    QSignalSpy done(&s, &AsyncSearch::finished);
    SearchOptions o;
    o.limit = 2;
    s.search("ab", o);
    QTRY_COMPARE(done.count(), 1);
    // Items 0 and 2 fill the limit of 2, so item 3 is left out although it matches too.
    QCOMPARE(results.last().at(0).value<QList<int>>(), (QList<int>{0, 2}));
  }

  // A long list is walked in several slices with partial reports; a new search discards the
  // running one so none of its results arrive afterwards.
  void slicesAndCancellation() {
    QList<QStringList> items;
    for (int i = 0; i < 50000; ++i)
      items.append({QStringLiteral("item %1 needle").arg(i)});
    AsyncSearch s;
    s.setItems(items);
    QSignalSpy results(&s, &AsyncSearch::resultsReady);
    QSignalSpy done(&s, &AsyncSearch::finished);
    SearchOptions o;
    o.contain = true;
    s.search("needle", o);
    // Every item contains the query, so a search that did all its work in one go would have
    // finished and reported all 50000 by now.
    QVERIFY(s.running()); // the first slice yielded
    QVERIFY(results.count() >= 1);
    QVERIFY(results.last().at(0).value<QList<int>>().size() < items.size());
    // The new search starts while the old one is still under way, so the old one has to be
    // dropped.
    s.search("item 1", o);
    QTRY_VERIFY_WITH_TIMEOUT(done.count() >= 1, 60000);
    // The spy also holds partial reports sent before the second search began, so both queries are
    // accepted here.
    for (const auto &args : results)
      if (done.count() == 1)
        QVERIFY(args.at(1).toString() == "needle" || args.at(1).toString() == "item 1");
    // The dropped search must not emit finished. The single signal belongs to the second query.
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("item 1"));
    // "item1" after white space removal: items 1, 10-19, 100-199, 1000-1999, 10000-19999.
    QCOMPARE(results.last().at(1).toString(), QStringLiteral("item 1"));
    // 1 + 10 + 100 + 1000 + 10000 = 11111. The final report has to hold the full list of hits, not
    // just those of the last slice.
    QCOMPARE(results.last().at(0).value<QList<int>>().size(), 11111);
  }
};

QTEST_GUILESS_MAIN(TestAsyncSearch)
#include "test_async_search.moc"

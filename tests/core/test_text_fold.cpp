/*
 * Checks text folding for search as four data-driven tests and one index test. Qt runs each slot
 * once per row of the slot named like it with _data. The same fold_for_search serves documents and
 * queries, so a search comes down to finding one folded string inside another. make_snippet goes
 * the opposite way and marks the hit in the original spelling, while DocumentIndex cuts queries
 * into terms and keeps the folded column of a stored index up to date.
 */
#include "common/TextFold.h"
#include "services/DocumentIndex.h"

#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

class TestTextFold : public QObject {
    Q_OBJECT

private slots:
    void folds_text_and_query_alike_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("umlauts") << QString::fromUtf8("Müller ÄÖÜ äöü") << "muller aou aou";
        QTest::newRow("sharp s, both cases") << QString::fromUtf8("Straße STRAẞE") << "strasse strasse";
        QTest::newRow("accents") << QString::fromUtf8("Crème brûlée, Señor, Łódź") << "creme brulee, senor, lodz";
        // Ligatures for oe and ae end as one letter, just like the written-out pairs: Œ gives "o",
        // Æ gives "a". The fi ligature has no such rule and becomes two letters.
        QTest::newRow("ligatures") << QString::fromUtf8("Œuvre, Æther, ﬁnal") << "ouvre, ather, final";
        QTest::newRow("decomposed umlaut") << QString::fromUtf8("Mu\u0308ller") << "muller";
        QTest::newRow("article numbers stay") << "4711-02/B 12.5" << "4711-02/b 12.5";
        // White space is not collapsed here: the tab and the no-break space give one blank each,
        // while \r\n gives two.
        QTest::newRow("white space one blank each") << "a\tb\r\nc\u00A0d" << "a b  c d";
        // The length 3 is needed because fromUtf8 would otherwise stop at the NUL and the row
        // would test "a" alone.
        QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << "a b";
        QTest::newRow("umlaut written out") << "MUELLER Oel Aerger" << "muller ol arger";
        // An e after u is dropped only as part of a written-out umlaut. Here the u follows another
        // vowel ("eu", "au"), so the e belongs to the word and stays.
        QTest::newRow("e of its own after a vowel") << "Feuer Bauer neue Steuer" << "feuer bauer neue steuer";
        QTest::newRow("qu keeps its e") << "Quelle Queue" << "quelle queue";
        // Only the e directly after the u goes; the second one is kept.
        QTest::newRow("one e goes, not two") << "Muee" << "mue";
        QTest::newRow("other scripts lower case") << QString::fromUtf8("ΑΘΗΝΑ Москва") << QString::fromUtf8("αθηνα москва");
    }
    void folds_text_and_query_alike()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(fold_for_search(text), folded);
        // The overload with origin must fold the same way and give one entry per folded character.
        // Entries may repeat, since ß yields two folded characters, but they must not decrease.
        QVector<int> origin;
        QCOMPARE(fold_for_search(text, origin), folded);
        QCOMPARE(origin.size(), folded.size());
        QVERIFY(std::is_sorted(origin.cbegin(), origin.cend()));
    }

    void snippet_marks_the_hit_in_the_original_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("term");
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("marked");
        // The term is given already folded; the expected text puts « and » around the original
        // spelling.
        QTest::newRow("umlaut hit") << QString::fromUtf8("Herr Müller, Vertrieb") << "muller" << 60
                                    << QString::fromUtf8("Herr «Müller», Vertrieb");
        QTest::newRow("expanded letter inside") << QString::fromUtf8("Große Straße 1") << "strasse" << 60
                                                << QString::fromUtf8("Große «Straße» 1");
        // Four ß fold to eight letters, so "ziel" starts at 9 in the folded text but at 5 in the
        // original. Marking with the folded position would miss the word.
        QTest::newRow("hit after an expansion") << QString::fromUtf8("ßßßß Ziel") << "ziel" << 60
                                                << QString::fromUtf8("ßßßß «Ziel»");
        // The context counts characters on each side, blanks included: with 4, "789 " stays before
        // the hit and " 012" after it.
        QTest::newRow("cut on both sides") << "0123456789 Treffer 0123456789" << "treffer" << 4
                                           << QString::fromUtf8("…789 «Treffer» 012…");
        // Unlike folding, the snippet shrinks a run of line breaks to a single blank.
        QTest::newRow("line breaks become blanks") << "a\n\n\nTreffer\r\nb" << "treffer" << 60
                                                   << QString::fromUtf8("a «Treffer» b");
        QTest::newRow("decomposed hit") << QString::fromUtf8("Mu\u0308ller") << "muller" << 60
                                        << QString::fromUtf8("«Mu\u0308ller»");
        QTest::newRow("umlaut written out") << "Herr Mueller, Vertrieb" << "muller" << 60
                                            << QString::fromUtf8("Herr «Mueller», Vertrieb");
        // The folded hit is only "o", yet the dropped e must lie inside the mark, or the original
        // word would be split.
        QTest::newRow("dropped e at the hit's end") << "Die Oe ist" << "o" << 60
                                                    << QString::fromUtf8("Die «Oe» ist");
        // Without a hit the snippet carries no marks and shows the beginning of the text.
        QTest::newRow("not in the text: its start") << "Anfang des Textes" << "fehlt" << 3
                                                    << QString::fromUtf8("Anfang…");
    }
    void snippet_marks_the_hit_in_the_original()
    {
        QFETCH(QString, text);
        QFETCH(QString, term);
        QFETCH(int, context);
        QFETCH(QString, marked);
        QCOMPARE(make_snippet(text, term, context).marked(), marked);
    }

    // Query and text meet where the folded query occurs in the folded text.
    void umlaut_spellings_meet_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("MUELLER finds Müller") << "MUELLER" << QString::fromUtf8("Firma Müller GmbH") << true;
        QTest::newRow("Müller finds Mueller") << QString::fromUtf8("Müller") << "Firma Mueller GmbH" << true;
        QTest::newRow("Mueller as typed") << "Mueller" << "Firma Mueller GmbH" << true;
        QTest::newRow("muller finds Müller") << "muller" << QString::fromUtf8("Firma Müller GmbH") << true;
        QTest::newRow("Oel finds Öl") << "Oelfilter" << QString::fromUtf8("Ölfilter 5 l") << true;
        QTest::newRow("Ärger finds Aerger") << QString::fromUtf8("Ärger") << "kein Aerger" << true;
        QTest::newRow("Strasse finds Straße") << "Strasse" << QString::fromUtf8("Hauptstraße 1") << true;
        QTest::newRow("Straße finds Strasse") << QString::fromUtf8("Straße") << "Hauptstrasse 1" << true;
        QTest::newRow("feuer finds Feuer") << "feuer" << "Feuerversicherung" << true;
        // "feuer" keeps its e and "feurig" never had one, so the folded texts differ. Dropping
        // every e after u would make this row match wrongly.
        QTest::newRow("Feuer is no Feür") << "feuer" << "feurig" << false;
        QTest::newRow("Bauer is no Baür") << "bauer" << "Baur KG" << false;
        QTest::newRow("Quelle keeps its e") << "quelle" << "Qulle" << false;
        QTest::newRow("Steuer is no Steür") << "steuer" << "Steurer" << false;
        QTest::newRow("Müller is no Muller-Feuer mix") << QString::fromUtf8("Müller") << "Mauler" << false;
    }
    void umlaut_spellings_meet()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        QFETCH(bool, found);
        // A row's query has to yield exactly one term, because only the first is looked up below.
        const QStringList terms = DocumentIndex::query_terms(query);
        QCOMPARE(terms.size(), 1);
        QCOMPARE(fold_for_search(text).contains(terms.first()), found);
        // The snippet marks the hit wherever the folded texts meet.
        QCOMPARE(make_snippet(text, terms.first()).mark_start >= 0, found);
    }

    // An index folded by an older version is folded again from the stored
    // originals when it is opened, without reading the documents anew.
    void older_folding_is_redone_from_the_originals()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("search.db");
        // The first call returns true because it builds the file; the second one below must return
        // false because it keeps it.
        QVERIFY(DocumentIndex::prepare_local_file(file));
        {
            // The inner scope closes the writing connection before prepare_local_file opens the
            // file again.
            SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
            // The row imitates an outdated index: "mueller" still has the e that today's folding
            // drops, and the fold value in meta is set back to 1.
            db.exec("INSERT INTO texts (rowid, folded, content) VALUES (7, 'mueller', 'Mueller')");
            db.exec("UPDATE meta SET value = '1' WHERE key = 'fold'");
        }
        QVERIFY(!DocumentIndex::prepare_local_file(file)); // kept, not rebuilt
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(QString::fromStdString(db.execAndGet("SELECT folded FROM texts WHERE rowid = 7").getString()),
                 QString("muller"));
        QCOMPARE(QString::fromStdString(db.execAndGet("SELECT value FROM meta WHERE key = 'fold'").getString()),
                 QString::fromLatin1(kFoldVersion));
        // The phrase search goes through the full-text index, so it shows that the new folding
        // arrived there and not just in the column read above.
        QCOMPARE(db.execAndGet("SELECT count(*) FROM texts WHERE texts MATCH '\"muller\"'").getInt(), 1);
    }

    void query_terms_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("one word") << "  Müller " << QStringList{"muller"};
        // Terms are sorted by length, 10, 4 and 2 characters, and the repeated "ab" appears once.
        // A two-letter word may accompany longer ones, though it yields nothing alone, as the next
        // row shows.
        QTest::newRow("longest first, once each") << "ab preisliste ab 2025" << QStringList{"preisliste", "2025", "ab"};
        QTest::newRow("too short") << "ab" << QStringList();
        QTest::newRow("blank") << "   " << QStringList();
        // No single word is long enough, so the whole query of five characters becomes one term.
        QTest::newRow("short words together") << "a b c" << QStringList{"a b c"};
        // Length counts after folding: two typed characters become three, which is enough.
        QTest::newRow("expansion makes it long enough") << QString::fromUtf8("ßa") << QStringList{"ssa"};
    }
    void query_terms()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, terms);
        QCOMPARE(DocumentIndex::query_terms(query), terms);
    }
};

QTEST_GUILESS_MAIN(TestTextFold)
#include "test_text_fold.moc"

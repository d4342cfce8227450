#include "common/TextFold.h"
#include "services/DocumentIndex.h"

#include <QtTest>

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
        QTest::newRow("ligatures") << QString::fromUtf8("Œuvre, Æther, ﬁnal") << "oeuvre, aether, final";
        QTest::newRow("decomposed umlaut") << QString::fromUtf8("Mu\u0308ller") << "muller";
        QTest::newRow("article numbers stay") << "4711-02/B 12.5" << "4711-02/b 12.5";
        QTest::newRow("white space one blank each") << "a\tb\r\nc\u00A0d" << "a b  c d";
        QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << "a b";
        QTest::newRow("other scripts lower case") << QString::fromUtf8("ΑΘΗΝΑ Москва") << QString::fromUtf8("αθηνα москва");
    }
    void folds_text_and_query_alike()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(fold_for_search(text), folded);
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
        QTest::newRow("umlaut hit") << QString::fromUtf8("Herr Müller, Vertrieb") << "muller" << 60
                                    << QString::fromUtf8("Herr «Müller», Vertrieb");
        QTest::newRow("expanded letter inside") << QString::fromUtf8("Große Straße 1") << "strasse" << 60
                                                << QString::fromUtf8("Große «Straße» 1");
        QTest::newRow("hit after an expansion") << QString::fromUtf8("ßßßß Ziel") << "ziel" << 60
                                                << QString::fromUtf8("ßßßß «Ziel»");
        QTest::newRow("cut on both sides") << "0123456789 Treffer 0123456789" << "treffer" << 4
                                           << QString::fromUtf8("…789 «Treffer» 012…");
        QTest::newRow("line breaks become blanks") << "a\n\n\nTreffer\r\nb" << "treffer" << 60
                                                   << QString::fromUtf8("a «Treffer» b");
        QTest::newRow("decomposed hit") << QString::fromUtf8("Mu\u0308ller") << "muller" << 60
                                        << QString::fromUtf8("«Mu\u0308ller»");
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

    void query_terms_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("one word") << "  Müller " << QStringList{"muller"};
        QTest::newRow("longest first, once each") << "ab preisliste ab 2025" << QStringList{"preisliste", "2025", "ab"};
        QTest::newRow("too short") << "ab" << QStringList();
        QTest::newRow("blank") << "   " << QStringList();
        QTest::newRow("short words together") << "a b c" << QStringList{"a b c"};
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

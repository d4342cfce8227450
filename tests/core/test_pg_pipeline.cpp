// Statements sent without waiting for each answer: every one arrives in its
// order, and a failure anywhere reaches the caller with the server's message
// and leaves nothing of the transaction behind.
#include "common/AppError.h"
#include "db/PgConnection.h"

#include "PgTestSupport.h"

#include <QtTest>

#include <memory>

namespace {

PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}

const char* const kInsert = "INSERT INTO pipeline_rows (n) VALUES ($1::int)";

qint64 stored_rows()
{
    return pg().sql().scalar("SELECT count(*) FROM pipeline_rows").value_or(QStringLiteral("-1")).toLongLong();
}

// What the failing statement says when it runs on its own.
QString message_of_plain(PgConnection& c, int n)
{
    PgTransaction t(c);
    try {
        c.exec(kInsert, {pg_int(n)});
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class TestPgPipeline : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().sql().exec("DROP TABLE IF EXISTS pipeline_rows");
        // The serial numbers the rows' order of arrival.
        pg().sql().exec("CREATE TABLE pipeline_rows (arrived serial, n int PRIMARY KEY)");
    }

    void statements_arrive_in_their_order_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("one short of a batch") << PgPipeline::kBatch - 1;
        QTest::newRow("one batch") << PgPipeline::kBatch;
        QTest::newRow("one past a batch") << PgPipeline::kBatch + 1;
        QTest::newRow("several batches") << 3 * PgPipeline::kBatch + 5;
    }
    void statements_arrive_in_their_order()
    {
        QFETCH(int, count);
        PgConnection c(pg().conninfo());
        {
            PgTransaction t(c);
            PgPipeline pipeline(c);
            for (int i = 0; i < count; ++i)
                pipeline.exec(kInsert, {pg_int(count - i)});
            pipeline.finish();
            t.commit();
        }
        QCOMPARE(stored_rows(), qint64(count));
        // Descending n in the order sent: ascending arrival.
        QCOMPARE(pg().sql().scalar("SELECT count(*) FROM pipeline_rows a JOIN pipeline_rows b"
                                   " ON a.arrived < b.arrived AND a.n < b.n"),
                 OptText(QStringLiteral("0")));
        // The connection takes ordinary statements again, and keeps no statement prepared for the pipeline.
        QCOMPARE(c.scalar("SELECT 41 + 1"), OptText(QStringLiteral("42")));
        QCOMPARE(c.scalar("SELECT count(*) FROM pg_prepared_statements"), OptText(QStringLiteral("0")));
    }

    void a_failure_undoes_the_transaction_data()
    {
        QTest::addColumn<int>("failing");
        QTest::newRow("the first statement") << 0;
        QTest::newRow("the last of a batch") << PgPipeline::kBatch - 1;
        QTest::newRow("the first of the next batch") << PgPipeline::kBatch;
        QTest::newRow("inside a later batch") << 2 * PgPipeline::kBatch + 3;
        QTest::newRow("the very last") << 3 * PgPipeline::kBatch - 1;
    }
    void a_failure_undoes_the_transaction()
    {
        QFETCH(int, failing);
        pg().sql().exec(kInsert, {pg_int(-1)});
        PgConnection c(pg().conninfo());
        const QString expected = message_of_plain(c, -1);
        QVERIFY2(expected.contains(QStringLiteral("pipeline_rows_pkey")), qPrintable(expected));

        QString message;
        int sent = 0;
        try {
            PgTransaction t(c);
            PgPipeline pipeline(c);
            for (; sent < 3 * PgPipeline::kBatch; ++sent)
                pipeline.exec(kInsert, {pg_int(sent == failing ? -1 : sent)});
            pipeline.finish();
            t.commit();
        } catch (const AppError& e) {
            message = e.message();
        }
        QCOMPARE(message, expected);
        // The answers are read at most two batches behind.
        QVERIFY2(sent <= failing + 2 * PgPipeline::kBatch, qPrintable(QString::number(sent)));
        QCOMPARE(stored_rows(), qint64(1));
        QCOMPARE(c.scalar("SELECT 41 + 1"), OptText(QStringLiteral("42")));
        QCOMPARE(c.scalar("SELECT count(*) FROM pg_prepared_statements"), OptText(QStringLiteral("0")));
        // No transaction is left open on the session: what it writes now, others see.
        c.exec(kInsert, {pg_int(100000)});
        QCOMPARE(stored_rows(), qint64(2));
    }

    // The server process ends halfway: the caller hears that the connection
    // is gone, nothing is stored, and the next action connects again.
    void a_lost_connection_is_reported_as_such()
    {
        PgConnection c(pg().conninfo());
        const int pid = c.backend_pid();
        QString message;
        try {
            PgTransaction t(c);
            PgPipeline pipeline(c);
            for (int i = 0; i < 10 * PgPipeline::kBatch; ++i) {
                if (i == PgPipeline::kBatch + 7)
                    pg().sql().exec("SELECT pg_terminate_backend($1::int)", {pg_int(pid)});
                pipeline.exec(kInsert, {pg_int(i)});
            }
            pipeline.finish();
            t.commit();
        } catch (const AppError& e) {
            message = e.message();
        }
        QVERIFY2(message.startsWith(QStringLiteral("Die Verbindung zum Server ist unterbrochen")), qPrintable(message));
        QCOMPARE(stored_rows(), qint64(0));
        QCOMPARE(c.scalar("SELECT 41 + 1"), OptText(QStringLiteral("42")));
    }
};

QTEST_GUILESS_MAIN(TestPgPipeline)
#include "test_pg_pipeline.moc"

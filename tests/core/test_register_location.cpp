/*
 * Checks how the start settings decide between the local data folder and a database server, and
 * what happens to the password in each case. The first test takes JSON through StartSettings::of
 * and RegisterLocation::of to the source for the document index, and expects the same URI at each
 * step. The second builds locations with on_server directly and asks for the password back by URI.
 */
#include "TestSupport.h"

#include "services/RegisterLocation.h"

#include <QtTest>

class TestRegisterLocation : public QObject {
    Q_OBJECT
private slots:
    void settings_choose_the_register_data();
    void settings_choose_the_register();
    void password_belongs_to_its_server();
};

void TestRegisterLocation::settings_choose_the_register_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("server");

    const QString uri = QStringLiteral("postgresql://buero@server.example:5432/lieferanten");
    QTest::newRow("no key") << QByteArray(R"({"theme": "light"})") << QString();
    QTest::newRow("empty text") << QByteArray(R"({"server": ""})") << QString();
    // Values of the wrong type count as no server instead of raising an error: 5432, null and an
    // object leave the URI empty.
    QTest::newRow("a number") << QByteArray(R"({"server": 5432})") << QString();
    QTest::newRow("null") << QByteArray(R"({"server": null})") << QString();
    QTest::newRow("an object") << QByteArray(R"({"server": {"host": "x"}})") << QString();
    QTest::newRow("a server") << (R"({"theme": "dark", "server": ")" + uri.toUtf8() + R"("})") << uri;
}

void TestRegisterLocation::settings_choose_the_register()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, server);

    const StartSettings start = StartSettings::of(nlohmann::ordered_json::parse(json.constData()));
    QCOMPARE(start.server, server);
    const RegisterLocation chosen =
        RegisterLocation::of(DataLocation(QStringLiteral("daten")), start, QStringLiteral("geheim"));
    QCOMPARE(chosen.is_on_server(), !server.isEmpty());
    QCOMPARE(chosen.server_uri(), server);
    const DocumentIndexSource source = chosen.index_source();
    QCOMPARE(source.is_server(), !server.isEmpty());
    QCOMPARE(source.server, server);
    // The local index file is named in both cases, also when a server is chosen.
    QCOMPARE(source.index_file, DataLocation(QStringLiteral("daten")).search_index_file());
    // A password has no place beside the local data.
    QCOMPARE(chosen.password().isNull(), server.isEmpty());
    // QString compares null and empty as equal, so the null check above is needed as well.
    QCOMPARE(source.password, chosen.password());
}

void TestRegisterLocation::password_belongs_to_its_server()
{
    const QString uri = QStringLiteral("postgresql://buero@a.example/lieferanten");
    const RegisterLocation typed =
        RegisterLocation::on_server(DataLocation(QStringLiteral("daten")), uri, QStringLiteral("geheim"));
    QCOMPARE(typed.password_for(uri), QStringLiteral("geheim"));
    // User and database are the same here; the other host alone withholds the password.
    QVERIFY(typed.password_for(QStringLiteral("postgresql://buero@b.example/lieferanten")).isNull());

    // libpq finds the password itself: nothing to offer again.
    const RegisterLocation found = RegisterLocation::on_server(DataLocation(QStringLiteral("daten")), uri);
    QVERIFY(found.password_for(uri).isNull());
    QVERIFY(found.index_source().password.isNull());
}

QTEST_MAIN(TestRegisterLocation)
#include "test_register_location.moc"

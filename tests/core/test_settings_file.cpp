/*
 * Checks that settings load as a JSON object in file order, or as an empty object when the content
 * can't be used, and that a failed save leaves what was there untouched. Loading never reports an
 * error to the caller, while saving answers with true or false. Tests that touch the disk each
 * work in their own TempWorkdir and compare raw bytes, so layout and escaping count as well as
 * values. Where a test has a partner ending in _data, QtTest runs it once for each row given
 * there.
 */
#include "TestSupport.h"

#include "workspace/SettingsFile.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using Json = nlohmann::ordered_json;

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void unreadable_content_gives_empty_settings_data();
    void unreadable_content_gives_empty_settings();
    void missing_or_folder_gives_empty_settings();
    void object_is_kept_as_written();
    void serialize_exact_text_data();
    void serialize_exact_text();
    void save_keeps_other_keys_in_order();
    void save_creates_missing_folders();
    void failed_save_keeps_old_file_data();
    void failed_save_keeps_old_file();
    void write_protected_file_stays();
    void value_not_utf8_is_not_written();
};

void TestSettingsFile::unreadable_content_gives_empty_settings_data()
{
    QTest::addColumn<QByteArray>("content");
    // The JSON parser skips a byte-order mark by itself, so this row needs a loader that is
    // stricter than the parser.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"theme\": \"light\"}");
    QTest::newRow("invalid utf-8 in text") << QByteArray("{\"theme\": \"light\", \"x\": \"\xFF\xFE\"}");
    // FC is ü in Latin-1 but no valid byte in UTF-8. The text is not converted; the whole file
    // counts as unreadable, theme included.
    QTest::newRow("latin-1 umlaut") << QByteArray("{\"theme\": \"light\", \"name\": \"M\xFCller\"}");
    // This row and the next two are valid JSON, but the top level is not an object, so there are
    // no keys to look up.
    QTest::newRow("array") << QByteArray("[{\"theme\": \"light\"}]");
    QTest::newRow("string") << QByteArray("\"light\"");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("cut off") << QByteArray("{\"theme\": \"li");
    // A complete object at the start is not enough: the whole file has to parse.
    QTest::newRow("trailing garbage") << QByteArray("{\"theme\": \"light\"} x");
}

void TestSettingsFile::unreadable_content_gives_empty_settings()
{
    QFETCH(QByteArray, content);
    TempWorkdir work;
    const QString path = write_file(work.file("data/settings.json"), content);

    const Json settings = SettingsFile::load(path);

    QVERIFY(settings.is_object());
    QVERIFY(settings.empty());
    // Loading must not repair or replace a file it can't read, so the user's content is still
    // there.
    QCOMPARE(read_file(path), content);
}

void TestSettingsFile::missing_or_folder_gives_empty_settings()
{
    TempWorkdir work;
    QCOMPARE(SettingsFile::load(work.file("data/settings.json")), Json::object());
    // Makes a folder with the name of the settings file. This works only if the load before it did
    // not create the file.
    QVERIFY(QDir().mkpath(work.file("data/settings.json")));
    QCOMPARE(SettingsFile::load(work.file("data/settings.json")), Json::object());
}

// The order of the keys survives because Json is the ordered variant; the plain one would sort
// them as name, theme, zahlen, zuerst. "Dark" keeps its capital, so values are not normalised on
// loading.
void TestSettingsFile::object_is_kept_as_written()
{
    TempWorkdir work;
    const QString path = write_file(work.file("data/settings.json"),
                                    "{\"zuerst\": 1, \"theme\": \"Dark\", \"name\": \"M\xC3\xBCller\", \"zahlen\": [3, 1]}");

    const Json settings = SettingsFile::load(path);

    QStringList keys;
    for (const auto& item : settings.items())
        keys << QString::fromStdString(item.key());
    QCOMPARE(keys, (QStringList{"zuerst", "theme", "name", "zahlen"}));
    QCOMPARE(QString::fromStdString(settings["theme"].get<std::string>()), QStringLiteral("Dark"));
    QCOMPARE(QString::fromStdString(settings["name"].get<std::string>()), QStringLiteral("Müller"));
    QCOMPARE(settings["zahlen"], Json::parse("[3, 1]"));
}

// The expected text has two spaces per level, one list element per line, no newline at the end and
// ASCII characters only. An empty object stays on one line.
void TestSettingsFile::serialize_exact_text_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray("{}") << QByteArray("{}");
    QTest::newRow("theme only") << QByteArray(R"({"theme":"light"})")
                                << QByteArray("{\n  \"theme\": \"light\"\n}");
    QTest::newRow("nested list") << QByteArray(R"({"theme":"dark","zahlen":[1,2]})")
                                 << QByteArray("{\n  \"theme\": \"dark\",\n  \"zahlen\": [\n    1,\n    2\n  ]\n}");
    QTest::newRow("umlaut escaped") << QByteArray("{\"name\":\"M\xC3\xBCller\"}")
                                    << QByteArray("{\n  \"name\": \"M\\u00fcller\"\n}");
    // U+1F600 does not fit in one 16-bit escape and becomes a surrogate pair. Less 0x10000 it is
    // 0xF600: the upper ten bits, 0x3D, give d83d and the lower ten, 0x200, give de00.
    QTest::newRow("beyond the basic plane") << QByteArray("{\"x\":\"\xF0\x9F\x98\x80\"}")
                                            << QByteArray("{\n  \"x\": \"\\ud83d\\ude00\"\n}");
}

void TestSettingsFile::serialize_exact_text()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(SettingsFile::serialize(Json::parse(input.toStdString()))), expected);
}

void TestSettingsFile::save_keeps_other_keys_in_order()
{
    TempWorkdir work;
    const QString path = write_file(work.file("data/settings.json"),
                                    "{\"vorher\": \"\xC3\x84rger\", \"theme\": \"light\", \"zahlen\": [1, 2]}");

    Json settings = SettingsFile::load(path);
    // Assigning to a key that exists keeps its place, here between vorher and zahlen, while the
    // new key below goes to the end.
    settings["theme"] = "dark";
    settings["neu"] = true;
    QVERIFY(SettingsFile::save(path, settings));

    QCOMPARE(read_file(path), QByteArray("{\n"
                                         "  \"vorher\": \"\\u00c4rger\",\n"
                                         "  \"theme\": \"dark\",\n"
                                         "  \"zahlen\": [\n"
                                         "    1,\n"
                                         "    2\n"
                                         "  ],\n"
                                         "  \"neu\": true\n"
                                         "}"));
    QCOMPARE(SettingsFile::load(path), settings);
}

void TestSettingsFile::save_creates_missing_folders()
{
    TempWorkdir work;
    // Neither data/tief nor the file is created here beforehand, so save() has to make the folder.
    const QString path = work.file("data/tief/settings.json");
    QVERIFY(SettingsFile::save(path, Json{{"theme", "light"}}));
    QCOMPARE(read_file(path), QByteArray("{\n  \"theme\": \"light\"\n}"));
    // Nothing left behind beside the file.
    QCOMPARE(QDir(work.file("data/tief")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("settings.json")});
}

void TestSettingsFile::failed_save_keeps_old_file_data()
{
    // In the first two rows a file named data blocks the path, directly above the target or one
    // level higher. With an empty blocker the target itself is made a folder.
    QTest::addColumn<QString>("blocker");  // a file that stands where a folder is needed, or empty
    QTest::addColumn<QString>("path");
    QTest::newRow("folder is a file") << QStringLiteral("data") << QStringLiteral("data/settings.json");
    QTest::newRow("ancestor is a file") << QStringLiteral("data") << QStringLiteral("data/sub/settings.json");
    QTest::newRow("target is a folder") << QString() << QStringLiteral("data/settings.json");
}

void TestSettingsFile::failed_save_keeps_old_file()
{
    QFETCH(QString, blocker);
    QFETCH(QString, path);
    TempWorkdir work;
    if (blocker.isEmpty())
        QVERIFY(QDir().mkpath(work.file(path)));
    else
        write_file(work.file(blocker), "alt");

    QVERIFY(!SettingsFile::save(work.file(path), Json{{"theme", "light"}}));

    // Whatever stood in the way must still be there: the file with its old text, or the folder as
    // a folder.
    if (!blocker.isEmpty())
        QCOMPARE(read_file(work.file(blocker)), QByteArray("alt"));
    else
        QVERIFY(QFileInfo(work.file(path)).isDir());
}

void TestSettingsFile::write_protected_file_stays()
{
    if (::geteuid() == 0)
        QSKIP("root ignores file permissions, so nothing is write-protected");
    TempWorkdir work;
    const QByteArray old = "{\n  \"theme\": \"dark\"\n}";
    const QString path = write_file(work.file("data/settings.json"), old);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
    // Replacing a file by renaming another over it needs write access to the folder, not to the
    // file. Protecting both therefore blocks that way as well as writing in place.
    QVERIFY(::chmod(QFile::encodeName(work.file("data")).constData(), 0555) == 0);

    // The result is stored and the folder made writable again before any check, because a failing
    // QVERIFY leaves the function at once. Without write access to the folder its entries could
    // not be removed.
    const bool saved = SettingsFile::save(path, Json{{"theme", "light"}});
    ::chmod(QFile::encodeName(work.file("data")).constData(), 0755);

    QVERIFY(!saved);
    QCOMPARE(read_file(path), old);
    QCOMPARE(QString::fromStdString(SettingsFile::load(path)["theme"].get<std::string>()), QStringLiteral("dark"));
}

void TestSettingsFile::value_not_utf8_is_not_written()
{
    TempWorkdir work;
    const QByteArray old = "{\n  \"theme\": \"dark\"\n}";
    const QString path = write_file(work.file("data/settings.json"), old);
    // A Json string accepts any bytes, and the invalid FC only matters once the value is turned
    // into text. save() has to answer that with false and keep the old file whole.
    QVERIFY(!SettingsFile::save(path, Json{{"theme", "light"}, {"name", "M\xFCller"}}));
    QCOMPARE(read_file(path), old);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"

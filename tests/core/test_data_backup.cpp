/*
 * Checks DataBackup by packing and restoring real folders in a fresh temporary directory for each
 * test. Most tests build a tree with write_file or an archive with make_zip, run backup or
 * restore, and compare a snapshot of the folder with the expected tree. Tests of failures fetch
 * the error text through message_of and demand that the files are as they were before. Paths are
 * mostly relative, so a TempWorkdir has to exist before anything is written. Tests that change
 * process limits or file permissions put them back before they compare, because a failed
 * comparison leaves the function at once.
 */
#include "FaultSupport.h"

#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "workspace/DataBackup.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <zip.h>

#include <csignal>
#include <atomic>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One entry for make_zip. The content holds the bytes of a file or the target of a link and is
// empty for a folder.
struct Entry {
    enum Kind { File, Folder, Link };
    QByteArray name;
    QByteArray content;
    Kind kind = File;
};

Entry file_entry(const QByteArray& name, const QByteArray& content) { return {name, content, Entry::File}; }
// The name must already end in a slash: make_zip writes it as given and does not look at the
// Folder kind, so the slash is what makes the entry a folder.
Entry folder_entry(const QByteArray& name) { return {name, QByteArray(), Entry::Folder}; }
Entry link_entry(const QByteArray& name, const QByteArray& target) { return {name, target, Entry::Link}; }

// The end record that closes every zip file, with all counts and offsets zero: 4 bytes of
// signature and 18 zero bytes make 22, the smallest valid archive.
const QByteArray empty_archive("PK\x05\x06" + QByteArray(18, '\0'));

// Builds an archive with exactly these names, as another tool might have.
void make_zip(const QString& path, const QVector<Entry>& entries)
{
    // libzip writes no file for an archive without entries, so the empty one is written by hand.
    if (entries.isEmpty()) {
        write_file(path, empty_archive);
        return;
    }
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(za);
    for (const Entry& entry : entries) {
        // The final 0 leaves the buffer with the caller. libzip reads it as late as zip_close, so
        // the entries have to outlive that call, which the reference parameter ensures.
        zip_source_t* source = zip_source_buffer(za, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
        QVERIFY(source);
        // The name goes in uncleaned, with its parent steps and backslashes. Without the overwrite
        // flag libzip refuses a second entry of exactly the same name, so tests of duplicates have
        // to use different spellings such as "a.txt" and "./a.txt".
        const zip_int64_t index = zip_file_add(za, entry.name.constData(), source, ZIP_FL_ENC_UTF_8);
        QVERIFY2(index >= 0, zip_strerror(za));
        // For entries marked as Unix, the upper 16 bits of the external attributes hold the file
        // mode. Shifting S_IFLNK there is what makes a reader see a link instead of a small file
        // containing the target.
        if (entry.kind == Entry::Link)
            QCOMPARE(zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                      zip_uint32_t(S_IFLNK | 0777) << 16),
                     0);
    }
    QVERIFY2(zip_close(za) == 0, zip_strerror(za));
}

struct EntryInfo {
    zip_uint16_t method = 0;
    time_t mtime = 0;
    zip_uint64_t size = 0;
};

// Maps each name in the archive to its details, folders with their closing slash. An archive that
// cannot be opened gives an empty map, so the caller's comparison of names fails rather than this
// function.
QMap<QString, EntryInfo> zip_entries(const QString& path)
{
    QMap<QString, EntryInfo> entries;
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!za)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0)
            entries.insert(QString::fromUtf8(st.name), {st.comp_method, st.mtime, st.size});
    }
    zip_close(za);
    return entries;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The folders a data folder has beside it: a restore must leave none behind.
QStringList hidden_beside(const QString& folder)
{
    // Hidden has to be asked for, or a leftover folder whose name starts with a dot would go
    // unnoticed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Turns the outcome of an action into a text that can be compared. Success gives "<no error>", so
// a missing failure shows up as a wrong message. Exceptions other than AppError pass through and
// fail the test.
QString message_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Gives the same bytes for the same size on every call, so contents can be compared without being
// stored. A round may add a letter and a space and overshoot by one byte, which the final resize
// cuts off.
QByteArray compressible_bytes(int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    quint32 state = 12345;
    while (bytes.size() < size) {
        // The unsigned product wraps at 32 bits by definition. Letters come from the upper half
        // because the low bits of such a generator repeat quickly. The first round gives 54236 % 7
        // = 0, an 'a', and no space, as 13884438 % 11 is 7.
        state = state * 1103515245u + 12345u;
        // Words from a small alphabet: compressible, but not trivially.
        bytes.append(char('a' + (state >> 16) % 7));
        if ((state >> 8) % 11 == 0)
            bytes.append(' ');
    }
    bytes.resize(size);
    return bytes;
}

void set_mtime(const QString& path, const QDateTime& when)
{
    // Sets access and modification time to whole seconds, so that a later comparison in seconds is
    // exact.
    const struct timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

// Lets QVector<Entry> serve as a column type in later_entry_wins_data. It has to stand outside the
// unnamed namespace and before that use.
Q_DECLARE_METATYPE(Entry)


class TestDataBackup : public QObject {
    Q_OBJECT

private slots:
    void round_trip_restores_the_same_tree();
    void archive_opens_in_other_tools();
    void target_inside_data_is_not_taken_in_data();
    void target_inside_data_is_not_taken_in();
    void empty_data_folder_round_trip();
    void links_are_kept_as_what_they_point_to();
    void backup_failures_data();
    void backup_failures();

    void sanitize_entry_name_data();
    void sanitize_entry_name();
    void hostile_names_stay_inside();
    void file_entry_without_name_fails_data();
    void file_entry_without_name_fails();
    void folder_entry_without_name_is_skipped();
    void bad_archive_changes_nothing_data();
    void bad_archive_changes_nothing();
    void write_error_changes_nothing();
    void later_entry_wins_data();
    void later_entry_wins();
    void restore_after_restore_and_into_missing_folder();
    void journal_entries_are_dropped();
    void side_files_that_come_and_go_are_left_out();
    void linked_data_folder_is_replaced_where_it_lies();
    void refusals_name_the_path();
};

void TestDataBackup::round_trip_restores_the_same_tree()
{
    TempWorkdir work;
    // Each of the 256 byte values occurs sixteen times, zero bytes and line ends included, so any
    // treatment of the content as text would show.
    QByteArray db;
    for (int i = 0; i < 4096; ++i)
        db.append(char(i % 256));
    write_file("data/app.db", db);
    write_file("data/settings.json", "{\n  \"theme\": \"light\"\n}");
    write_file("data/.versteckt", "geheim");
    write_file("data/null.txt", QByteArray());
    write_file("data/suppliers/1_beispiel-gmbh/files/preislisten/einkauf/2025-03-01_preise.pdf",
               compressible_bytes(3 * 1024 * 1024 + 17));
    // The literal is split after \x9C because the b and e that follow are hex digits and would be
    // read as part of the escape.
    write_file("data/suppliers/2_m-ller/files/allgemeines/M\xC3\xBCller \xC3\x9C" "bersicht.txt", "\xC3\xA4");
    QVERIFY(QDir().mkpath("data/leer"));
    QVERIFY(QDir().mkpath("data/.cache/tiefer"));
    // Zip's basic time field counts in steps of two seconds, so an even second such as 42 survives
    // the round trip unchanged.
    const QDateTime old_time(QDate(2020, 5, 17), QTime(10, 30, 42));
    set_mtime(work.file("data/settings.json"), old_time);
    set_mtime(work.file("data/leer"), old_time);
    const Tree before = snapshot("data");

    DataBackup::backup("data", "backup.zip");

    const QMap<QString, EntryInfo> entries = zip_entries("backup.zip");
    QStringList expected = before.keys();
    // Names in the archive are relative to the data folder, without a "data/" in front, and
    // folders are entries of their own. That is how the empty "leer/" can come back.
    QCOMPARE(sorted(entries.keys()), sorted(expected));
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (it.key().endsWith(QLatin1Char('/')))
            QCOMPARE(it->size, zip_uint64_t(0));
        else
            QVERIFY2(it->method == ZIP_CM_DEFLATE, qPrintable(it.key()));
    }
    QCOMPARE(entries["settings.json"].mtime, time_t(old_time.toSecsSinceEpoch()));
    QCOMPARE(entries["leer/"].mtime, time_t(old_time.toSecsSinceEpoch()));

    // Change, add and remove things; the restore brings back exactly the backup.
    write_file("data/app.db", "kaputt");
    write_file("data/neu/datei.txt", "weg damit");
    QVERIFY(QFile::remove("data/.versteckt"));
    QVERIFY(QDir("data/leer").removeRecursively());
    // Two seconds of slack, as file times can be coarser than the clock. Restored files carry the
    // time of the restore, not the 2020 date kept in the archive.
    const QDateTime restore_start = QDateTime::currentDateTime().addSecs(-2);

    DataBackup::restore("backup.zip", "data");

    QCOMPARE(snapshot("data"), before);
    QVERIFY(QFileInfo("data/settings.json").lastModified() >= restore_start);
    // The listing includes hidden names, so a helper folder or temporary archive left by either
    // step would appear here.
    QCOMPARE(hidden_beside(work.path()), sorted({"backup.zip", "data"}));
}

void TestDataBackup::archive_opens_in_other_tools()
{
    TempWorkdir work;
    write_file("data/app.db", "db");
    write_file("data/suppliers/1_x/files/allgemeines/M\xC3\xBCller.txt", compressible_bytes(100000));
    write_file("data/.hidden", "h");
    QVERIFY(QDir().mkpath("data/leer"));
    DataBackup::backup("data", "backup.zip");
    const QStringList expected = sorted({"app.db", ".hidden", "leer/", "suppliers/", "suppliers/1_x/",
                                         "suppliers/1_x/files/", "suppliers/1_x/files/allgemeines/",
                                         QStringLiteral("suppliers/1_x/files/allgemeines/Müller.txt")});

    bool ran = false;
    if (!QStandardPaths::findExecutable("unzip").isEmpty()) {
        ran = true;
        QProcess unzip;
        unzip.start("unzip", {"-tq", "backup.zip"});
        QVERIFY(unzip.waitForFinished(60000));
        QVERIFY2(unzip.exitCode() == 0, unzip.readAll().constData());
        // Lists the bare names one per line. The line end after the last name would give an empty
        // part, which the split below skips.
        unzip.start("unzip", {"-Z1", "backup.zip"});
        QVERIFY(unzip.waitForFinished(60000));
        QCOMPARE(unzip.exitCode(), 0);
        QCOMPARE(sorted(QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)), expected);
    }
    if (!QStandardPaths::findExecutable("python3").isEmpty()) {
        ran = true;
        QProcess python;
        // The names are sent as JSON, which escapes everything outside ASCII, so the umlaut
        // arrives intact whatever encoding Python picks for its output.
        python.start("python3", {"-c",
                                 "import json, sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist() if not i.is_dir())\n"
                                 "sys.stdout.buffer.write(json.dumps(z.namelist()).encode())\n",
                                 "backup.zip"});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        QStringList names;
        for (const QJsonValue& v : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
            names << v.toString();
        QCOMPARE(sorted(names), expected);
    }
    // With neither tool present nothing was checked, so the test counts as skipped rather than
    // passed.
    if (!ran)
        QSKIP("neither unzip nor python3 is installed");
}

void TestDataBackup::target_inside_data_is_not_taken_in_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("exists_before");
    QTest::addColumn<QStringList>("expected");
    const QStringList plain = {"app.db"};
    QTest::newRow("new file") << "data/backup.zip" << false << plain;
    // The rows reach a target below the data folder by different spellings: through "..", through
    // a link and as an absolute path. Comparing path texts alone would miss some of them and pack
    // the old archive into the new one.
    QTest::newRow("old archive there") << "data/backup.zip" << true << plain;
    QTest::newRow("spelled with ..") << "data/../data/backup.zip" << true << plain;
    QTest::newRow("through a linked folder") << "alias/backup.zip" << true << plain;
    QTest::newRow("absolute") << "<abs>data/backup.zip" << true << plain;
    // The target alone is left out; the folder holding it is still part of the data.
    QTest::newRow("in a sub-folder") << "data/sicherung/b.zip" << true << QStringList{"app.db", "sicherung/"};
}

void TestDataBackup::target_inside_data_is_not_taken_in()
{
    QFETCH(QString, target);
    QFETCH(bool, exists_before);
    QFETCH(QStringList, expected);
    TempWorkdir work;
    write_file("data/app.db", "db");
    QVERIFY(QFile::link("data", "alias"));
    // The temporary directory does not exist yet when the rows are built, so an absolute target
    // carries a marker that is filled in here.
    target.replace("<abs>", work.path() + "/");
    if (exists_before)
        write_file(target, "altes archiv");
    else
        QDir().mkpath(QFileInfo(target).path());

    DataBackup::backup("data", target);

    QCOMPARE(sorted(zip_entries(target).keys()), sorted(expected));
}

void TestDataBackup::empty_data_folder_round_trip()
{
    TempWorkdir work;
    QVERIFY(QDir().mkpath("data"));
    // The old file has to be replaced even though there is nothing to pack. The result is compared
    // byte for byte with empty_archive, and restoring it must empty the data folder, not leave the
    // files as they are.
    write_file("backup.zip", "wird ersetzt");
    DataBackup::backup("data", "backup.zip");
    QCOMPARE(read_file("backup.zip"), empty_archive);

    write_file("data/app.db", "db");
    QVERIFY(QDir().mkpath("data/suppliers"));
    DataBackup::restore("backup.zip", "data");
    QVERIFY(QFileInfo("data").isDir());
    QCOMPARE(snapshot("data"), Tree());
}

void TestDataBackup::links_are_kept_as_what_they_point_to()
{
    TempWorkdir work;
    write_file("data/app.db", "db");
    write_file("aussen/datei.txt", "von aussen");
    write_file("aussen/ordner/tief.txt", "mitnehmen");
    QVERIFY(QFile::link(work.file("aussen/datei.txt"), "data/zur_datei"));
    QVERIFY(QFile::link(work.file("aussen/ordner"), "data/zum_ordner"));
    // This link points to nothing. It is left out of the archive and does not make the backup
    // fail.
    QVERIFY(QFile::link(work.file("aussen/weg"), "data/ins_leere"));

    DataBackup::backup("data", "backup.zip");
    // A linked folder is part of the data with everything in it.
    QCOMPARE(sorted(zip_entries("backup.zip").keys()),
             sorted({"app.db", "zur_datei", "zum_ordner/", "zum_ordner/tief.txt"}));

    DataBackup::restore("backup.zip", "data");
    QCOMPARE(snapshot("data"), (Tree{{"app.db", "db"},
                                     {"zur_datei", "von aussen"},
                                     {"zum_ordner/", folder_mark},
                                     {"zum_ordner/tief.txt", "mitnehmen"}}));
    // The restore has replaced a folder that contained a link to this one. Removing the old data
    // must delete the link itself and not follow it into the files outside.
    QCOMPARE(read_file("aussen/ordner/tief.txt"), QByteArray("mitnehmen"));
}

void TestDataBackup::backup_failures_data()
{
    QTest::addColumn<QString>("data_dir");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no data folder") << "fehlt" << "backup.zip"
                                    << "No such file or directory: 'fehlt'";
    QTest::newRow("data folder is a file") << "data/app.db" << "backup.zip"
                                           << "Not a directory: 'data/app.db'";
    QTest::newRow("target folder missing") << "data" << "fehlt/backup.zip"
                                           << "Failure to create temporary file: No such file or directory";
    QTest::newRow("target is a folder") << "data" << "ordner" << "Operation not supported: 'ordner'";
}

void TestDataBackup::backup_failures()
{
    QFETCH(QString, data_dir);
    QFETCH(QString, target);
    QFETCH(QString, expected);
    TempWorkdir work;
    write_file("data/app.db", "db");
    QVERIFY(QDir().mkpath("ordner"));
    // Taken of the whole working directory, so a half-written archive or temporary file left by a
    // failed backup counts as a difference too.
    const Tree before = snapshot(work.path());

    QCOMPARE(message_of([&] { DataBackup::backup(data_dir, target); }), expected);
    QCOMPARE(snapshot(work.path()), before);
}

void TestDataBackup::sanitize_entry_name_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("parent steps") << "../../x" << "x";
    QTest::newRow("absolute") << "/abs/x" << "abs/x";
    // Backslashes count as separators and the drive is dropped with its colon, leaving "x/y".
    QTest::newRow("drive letter") << "C:\\x\\y" << "x/y";
    QTest::newRow("drive without separator") << "c:x" << "x";
    QTest::newRow("network share") << "\\\\server\\share\\x" << "x";
    // Server and share are removed together, like a drive, so x is the first part that remains.
    // This needs exactly two leading slashes, as the row with three shows.
    QTest::newRow("network share with slashes") << "//server/share/x/y" << "x/y";
    QTest::newRow("share alone") << "\\\\server\\share" << "";
    QTest::newRow("three slashes are no share") << "///x" << "x";
    QTest::newRow("dots and doubled separators") << "a/./b//c" << "a/b/c";
    // A parent step is dropped, not resolved: "a/../b" keeps its a and becomes "a/b", not "b".
    QTest::newRow("parent inside") << "a/../b" << "a/b";
    QTest::newRow("only parent") << ".." << "";
    QTest::newRow("only dot") << "." << "";
    QTest::newRow("empty") << "" << "";
    // The closing slash is lost in cleaning, so whether an entry is a folder has to be decided
    // from the raw name.
    QTest::newRow("folder") << "suppliers/" << "suppliers";
    QTest::newRow("backslash folder") << "..\\ordner\\" << "ordner";
    QTest::newRow("data prefix kept") << "data/app.db" << "data/app.db";
    // A drive is recognised at the start of the name alone. Likewise, parts are dropped when they
    // are exactly "." or "..", so "...x" and "..z" in the next row stay.
    QTest::newRow("colon later kept") << "a/C:/b" << "a/C:/b";
    QTest::newRow("dots in names kept") << "...x/.y/..z" << "...x/.y/..z";
    QTest::newRow("umlaut") << QStringLiteral("Müller/ä.txt") << QStringLiteral("Müller/ä.txt");
}

void TestDataBackup::sanitize_entry_name()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(DataBackup::sanitize_entry_name(name), expected);
}

void TestDataBackup::hostile_names_stay_inside()
{
    TempWorkdir work;
    write_file("tief/er/data/alt.txt", "alt");
    // Each file has its own number as content, so the tree shows where it ended up. For
    // "//server/share/../unc7" the share goes first, then the parent step, leaving "unc7". The
    // three links must vanish without an error.
    make_zip("boese.zip", {file_entry("../../x1", "1"), file_entry("/abs/x2", "2"), file_entry("C:\\x\\y3", "3"),
                           file_entry("\\\\server\\share\\x4", "4"), file_entry("a/./b//c", "5"), file_entry("..\\..\\win6", "6"),
                           file_entry("//server/share/../unc7", "7"), folder_entry("../../ordner/"),
                           link_entry("link1", "/etc/passwd"), link_entry("up/link2", "../outside"), link_entry("../../link3", "x")});

    DataBackup::restore("boese.zip", "tief/er/data");

    QCOMPARE(snapshot("tief/er/data"), (Tree{{"x1", "1"},
                                           {"abs/", folder_mark},
                                           {"abs/x2", "2"},
                                           {"x/", folder_mark},
                                           {"x/y3", "3"},
                                           {"x4", "4"},
                                           {"a/", folder_mark},
                                           {"a/b/", folder_mark},
                                           {"a/b/c", "5"},
                                           {"win6", "6"},
                                           {"unc7", "7"},
                                           {"ordner/", folder_mark}}));
    // Nothing new outside the data folder, and no link anywhere.
    QStringList outside = snapshot(work.path()).keys();
    // Drops whatever lies below the data folder. The dot after the last slash demands one more
    // character, so the data folder itself stays in the list.
    outside = outside.filter(QRegularExpression("^(?!tief/er/data/.)"));
    QCOMPARE(outside, sorted({"boese.zip", "tief/", "tief/er/", "tief/er/data/"}));
}

void TestDataBackup::file_entry_without_name_fails_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("parent") << QByteArray("..");
    QTest::newRow("dots") << QByteArray("./..");
    QTest::newRow("drive") << QByteArray("C:");
    QTest::newRow("share") << QByteArray("\\\\server\\share");
    QTest::newRow("slash share") << QByteArray("//server/share/..");
}

void TestDataBackup::file_entry_without_name_fails()
{
    QFETCH(QByteArray, name);
    TempWorkdir work;
    write_file("data/app.db", "alt");
    // The bad name stands between two good ones: the entry before it may already be unpacked when
    // the error arises, and even then nothing of it may reach the data folder.
    make_zip("a.zip", {file_entry("gut.txt", "gut"), file_entry(name, "x"), file_entry("danach.txt", "d")});
    const Tree before = snapshot(work.path());

    QCOMPARE(message_of([&] { DataBackup::restore("a.zip", "data"); }),
             QStringLiteral("Ungültiger Dateiname im Archiv: '%1'").arg(QString::fromUtf8(name)));
    QCOMPARE(snapshot(work.path()), before);
}

void TestDataBackup::folder_entry_without_name_is_skipped()
{
    TempWorkdir work;
    // "C:\" was added as a file, but its closing backslash makes it a folder. All three folder
    // names clean to nothing and are skipped, where a file with such a name would be an error.
    make_zip("a.zip", {folder_entry("../"), file_entry("C:\\", ""), folder_entry("//server/share/"), file_entry("gut.txt", "gut")});
    DataBackup::restore("a.zip", "data");
    QCOMPARE(snapshot("data"), (Tree{{"gut.txt", "gut"}}));
}

void TestDataBackup::bad_archive_changes_nothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");  // empty: any message
    QTest::newRow("text file") << "text" << "Not a zip archive: 'archiv.zip'";
    QTest::newRow("empty file") << "empty" << "Not a zip archive: 'archiv.zip'";
    QTest::newRow("missing") << "missing" << "No such file: 'archiv.zip'";
    QTest::newRow("folder") << "folder" << "Operation not supported: 'archiv.zip'";
    QTest::newRow("cut in half") << "truncated" << "Not a zip archive: 'archiv.zip'";
    QTest::newRow("damaged content") << "damaged" << "";
}

void TestDataBackup::bad_archive_changes_nothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    TempWorkdir work;
    write_file("data/app.db", "alte datenbank");
    write_file("data/suppliers/1_x/files/allgemeines/a.pdf", "pdf");
    QVERIFY(QDir().mkpath("data/leer"));

    if (kind == QStringLiteral("text")) {
        write_file("archiv.zip", "das ist kein zip");
    } else if (kind == QStringLiteral("empty")) {
        write_file("archiv.zip", QByteArray());
    } else if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath("archiv.zip"));
    } else if (kind == QStringLiteral("truncated") || kind == QStringLiteral("damaged")) {
        const QByteArray content = compressible_bytes(200000);
        // The small intact entry comes first, so with damaged content the failure arises after one
        // entry could already be read.
        make_zip("archiv.zip", {file_entry("app.db", "neu"), file_entry("gross.txt", content)});
        QByteArray bytes = read_file("archiv.zip");
        if (kind == QStringLiteral("truncated")) {
            // The list of entries stands at the end of a zip file, so the cut removes it and the
            // rest is no longer recognised as an archive.
            bytes.truncate(bytes.size() / 2);
        } else {
            // Inside the compressed data of the large entry.
            const int at = bytes.indexOf("gross.txt") + 9 + 1000;
            // The first match of the name is in the entry's own header, ahead of its data; 9 is
            // the length of the name. XOR with a value other than zero is certain to change the
            // byte.
            bytes[at] = char(bytes[at] ^ 0x55);
            bytes[at + 1] = char(bytes[at + 1] ^ 0x55);
        }
        write_file("archiv.zip", bytes);
    }
    const Tree before = snapshot("data");
    const QStringList beside = hidden_beside(work.path());

    const QString message = message_of([] { DataBackup::restore("archiv.zip", "data"); });

    QVERIFY2(message != QStringLiteral("<no error>") && !message.isEmpty(), qPrintable(message));
    if (!expected.isEmpty())
        QCOMPARE(message, expected);
    QCOMPARE(snapshot("data"), before);
    QCOMPARE(hidden_beside(work.path()), beside);
}

void TestDataBackup::write_error_changes_nothing()
{
    TempWorkdir work;
    write_file("data/app.db", "alt");
    // Built before the limit applies, which would otherwise hit the archive as well. The first
    // entry fits below 64 KiB, the second with 512 KiB does not, so the write fails partway
    // through the restore.
    make_zip("a.zip", {file_entry("klein.txt", "k"), file_entry("gross.bin", compressible_bytes(512 * 1024))});
    const Tree before = snapshot("data");

    // A file size limit makes writes fail like a full disk, without needing one.
    struct rlimit old_limit {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    // Lowering the soft limit alone lets the process raise it again afterwards without special
    // rights.
    limit.rlim_cur = 64 * 1024;
    // By default this signal ends the process. Ignored, it lets the write return EFBIG instead, so
    // it has to be set before the limit.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const QString message = message_of([] { DataBackup::restore("a.zip", "data"); });
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    // The message names the file by its place in the data folder, whatever path was being written
    // when the limit struck.
    QCOMPARE(message, QStringLiteral("%1: 'data/gross.bin'").arg(QString::fromLocal8Bit(std::strerror(EFBIG))));
    QCOMPARE(snapshot("data"), before);
    QCOMPARE(hidden_beside(work.path()), sorted({"a.zip", "data"}));
}

void TestDataBackup::later_entry_wins_data()
{
    QTest::addColumn<QVector<Entry>>("entries");
    QTest::addColumn<Tree>("expected");
    // The two names differ in the archive and become equal after cleaning, so the second content
    // replaces the first.
    QTest::newRow("same name after cleaning") << QVector<Entry>{file_entry("a.txt", "1"), file_entry("./a.txt", "2")}
                                              << Tree{{"a.txt", "2"}};
    QTest::newRow("file, then file below it") << QVector<Entry>{file_entry("x", "1"), file_entry("x/y", "2")}
                                              << Tree{{"x/", folder_mark}, {"x/y", "2"}};
    // The later file takes the place of a whole folder: d and the e in it go, and d becomes a
    // file. The row above is the reverse, where the file x has to give way to a folder.
    QTest::newRow("file below, then file") << QVector<Entry>{file_entry("d/e", "1"), file_entry("d", "2")}
                                           << Tree{{"d", "2"}};
    QTest::newRow("file, then folder") << QVector<Entry>{file_entry("f", "1"), folder_entry("f/")}
                                       << Tree{{"f/", folder_mark}};
    QTest::newRow("folder, then file") << QVector<Entry>{folder_entry("g/"), file_entry("g", "1")} << Tree{{"g", "1"}};
    QTest::newRow("backslash folder") << QVector<Entry>{file_entry("h\\", ""), file_entry("h\\i", "1")}
                                      << Tree{{"h/", folder_mark}, {"h/i", "1"}};
}

void TestDataBackup::later_entry_wins()
{
    QFETCH(QVector<Entry>, entries);
    QFETCH(Tree, expected);
    TempWorkdir work;
    make_zip("a.zip", entries);
    DataBackup::restore("a.zip", "data");
    QCOMPARE(snapshot("data"), expected);
}

void TestDataBackup::restore_after_restore_and_into_missing_folder()
{
    TempWorkdir work;
    make_zip("a.zip", {file_entry("app.db", "a"), file_entry("nur_a.txt", "a")});
    make_zip("b.zip", {file_entry("app.db", "b"), folder_entry("nur_b/")});

    // Neither the data folder nor its two parents exist, so the restore has to create the whole
    // path.
    DataBackup::restore("a.zip", "neu/tief/data");
    QCOMPARE(snapshot("neu/tief/data"), (Tree{{"app.db", "a"}, {"nur_a.txt", "a"}}));
    DataBackup::restore("b.zip", "neu/tief/data");
    // "nur_a.txt" from the first archive is gone: a restore replaces the folder and does not merge
    // into it.
    QCOMPARE(snapshot("neu/tief/data"), (Tree{{"app.db", "b"}, {"nur_b/", folder_mark}}));
    QCOMPARE(hidden_beside(work.file("neu/tief")), QStringList{"data"});
}

void TestDataBackup::journal_entries_are_dropped()
{
    TempWorkdir work;
    write_file("data/app.db", "alt");
    write_file("data/app.db-journal", "altes journal");
    write_file("data/app.db-wal", "altes wal");
    // SQLite would apply a journal or log found beside app.db to a database it does not belong to.
    // The "./" spelling shows that the names are checked after cleaning, and the one in "sub" that
    // the rule covers the top folder alone.
    make_zip("a.zip", {file_entry("app.db", "neu"), file_entry("app.db-journal", "j"), file_entry("app.db-wal", "w"),
                       file_entry("./app.db-shm", "s"), file_entry("sub/app.db-journal", "bleibt")});

    DataBackup::restore("a.zip", "data");

    QCOMPARE(snapshot("data"), (Tree{{"app.db", "neu"}, {"sub/", folder_mark}, {"sub/app.db-journal", "bleibt"}}));
}

// The search index and the database write their journals while a backup
// walks the folder: one that is gone between listing and reading is no fault.
void TestDataBackup::side_files_that_come_and_go_are_left_out()
{
    TempWorkdir work;
    write_file("data/app.db", "db");
    // The many files make each walk longer, which gives the other thread more chances to add or
    // remove a journal in the middle of it.
    for (int i = 0; i < 50; ++i)
        write_file(QStringLiteral("data/suppliers/%1.txt").arg(i), "x");
    // Both threads use this flag without a lock, so it has to be atomic for the loop to see the
    // change.
    std::atomic<bool> stop{false};
    std::thread churn([&stop] {
        const char* names[] = {"data/suchindex.db-journal", "data/app.db-journal"};
        while (!stop) {
            for (const char* name : names) {
                const int fd = ::open(name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0)
                    ::close(fd);
                ::unlink(name);
            }
        }
    });
    QString failure;
    for (int round = 0; round < 300 && failure.isEmpty(); ++round) {
        // The error is kept instead of being let out, because destroying a thread that has not
        // been joined ends the program. For the same reason the checks come after the join.
        try {
            DataBackup::backup("data", "a.zip");
        } catch (const AppError& e) {
            failure = e.message();
        }
    }
    stop = true;
    churn.join();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(zip_entries("a.zip").size(), 52); // app.db, suppliers/ and its 50 files
}

void TestDataBackup::linked_data_folder_is_replaced_where_it_lies()
{
    TempWorkdir work;
    write_file("echt/data/app.db", "alt");
    QVERIFY(QFile::link(work.file("echt/data"), "data"));
    make_zip("a.zip", {file_entry("app.db", "neu")});

    DataBackup::restore("a.zip", "data");

    // The link has to survive: the new content goes to "echt/data", where it points, and no real
    // folder takes its place.
    QVERIFY(QFileInfo("data").isSymLink());
    QCOMPARE(snapshot("echt"), (Tree{{"data/", folder_mark}, {"data/app.db", "neu"}}));
    QCOMPARE(hidden_beside(work.path()), sorted({"a.zip", "data", "echt"}));
}

void TestDataBackup::refusals_name_the_path()
{
    if (::geteuid() == 0)
        QSKIP("root ignores file permissions");
    TempWorkdir work;
    write_file("data/app.db", "db");
    write_file("data/geheim.txt", "g");
    // With no permissions left, opening the file fails with EACCES for anyone but root. The backup
    // has to stop and name the file instead of silently leaving it out.
    QVERIFY(::chmod("data/geheim.txt", 0) == 0);
    bool refused = false;
    try {
        DataBackup::backup("data", "backup.zip");
    } catch (const PermissionDenied& e) {
        refused = true;
        QCOMPARE(e.message(), QStringLiteral("%1: 'data/geheim.txt'").arg(QString::fromLocal8Bit(std::strerror(EACCES))));
    }
    QVERIFY(refused);
    QVERIFY(::chmod("data/geheim.txt", 0644) == 0);

    // A folder that may not be written to: the restore cannot even begin.
    make_zip("a.zip", {file_entry("app.db", "neu")});
    write_file("fest/data/app.db", "alt");
    // Without write permission on the parent, no new folder can be created beside the data folder,
    // though the data folder itself is still writable.
    QVERIFY(::chmod("fest", 0555) == 0);
    // The permission is restored straight after the call, since a failed comparison would leave
    // the function and the directory could not be cleaned up.
    const QString message = message_of([] { DataBackup::restore("a.zip", "fest/data"); });
    ::chmod("fest", 0755);
    // The error names the parent folder by its absolute path, although the restore was given a
    // relative one.
    QCOMPARE(message, QStringLiteral("%1: '%2'").arg(QString::fromLocal8Bit(std::strerror(EACCES)), work.file("fest")));
    QCOMPARE(snapshot("fest"), (Tree{{"data/", folder_mark}, {"data/app.db", "alt"}}));
}

// Supplies a main function with an application object that needs no display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDataBackup)
#include "test_data_backup.moc"

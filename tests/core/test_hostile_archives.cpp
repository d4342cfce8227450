// Archives built to do harm: entry names that try to leave the data folder or
// break the file system, links, and an entry that inflates beyond any disk.
// Whatever they hold, nothing is written outside the data folder, and a
// restore that fails leaves the earlier data as it was.
#include "FaultSupport.h"

#include "common/AppError.h"
#include "workspace/DataBackup.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

// QVector<RawEntry> travels through QTest::addColumn and QFETCH, which need the element type known
// to Qt's meta-type system. The macro has to stand at global scope, so it comes before the unnamed
// namespace.
Q_DECLARE_METATYPE(RawEntry)

namespace {

// Turns the outcome of a restore into a string that tests can compare: empty for success,
// otherwise the AppError's message. Another exception type is not caught here and fails the
// running test.
QString restore_error(const QString& zip, const QString& data_dir)
{
    try {
        DataBackup::restore(zip, data_dir);
    } catch (const AppError& e) {
        return e.message();
    }
    return QString();
}

// The system's error text depends on platform and locale, so expected messages are put together at
// run time from the errno value.
QString platform(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Prefixes are passed with a trailing slash: "tief/data/" drops the data folder's content, while a
// sibling such as "tief/data2" stays in the result and would show up as a difference.
Tree outside_of(const Tree& tree, const QString& prefix)
{
    Tree rest;
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it)
        if (!it.key().startsWith(prefix))
            rest.insert(it.key(), it.value());
    return rest;
}

// entries_stay_inside() puts gut.txt into each archive, so a successful row must find it beside
// whatever became of the hostile entry.
Tree with_good(Tree tree)
{
    tree.insert(QStringLiteral("gut.txt"), "gut");
    return tree;
}

} // namespace

// Each test takes a snapshot of a temporary folder, restores one archive and compares the tree
// afterwards. Name and header cases run in this process through restore_error(); the bomb runs in
// a helper process, since it needs a file-size limit.
class TestHostileArchives : public QObject {
    Q_OBJECT

private slots:
    // A row fills either "expected" or "error": an empty error means the restore must succeed, "*"
    // means that it must fail with some message. Names are cleaned by dropping harmful parts, not
    // by resolving them, so most rows succeed with a harmless name.
    void entries_stay_inside_data()
    {
        QTest::addColumn<QVector<RawEntry>>("entries");
        QTest::addColumn<Tree>("expected"); // the data folder afterwards, when the restore succeeds
        QTest::addColumn<QString>("error"); // the message, when it fails

        // Longer than the 255 bytes that common Linux file systems allow for one component, hence
        // ENAMETOOLONG below.
        const QByteArray long_part(300, 'x');
        // 24 parts of 200 bytes plus a slash, then "tief.txt", make 4832 bytes. Each part is short
        // enough by itself; the whole exceeds Linux's 4096-byte path limit.
        QByteArray deep;
        for (int i = 0; i < 24; ++i)
            deep += QByteArray(200, char('a' + i)) + '/';
        deep += "tief.txt";
        const Tree none;
        // QByteArray(name) stops at the first NUL, so the row with a NUL in its name builds its
        // entry with an explicit length instead.
        const auto file = [](const char* name, const QByteArray& content = "x") {
            return QVector<RawEntry>{raw_file(QByteArray(name), content)};
        };

        QTest::newRow("parent steps") << file("../../ausbruch.txt") << with_good({{"ausbruch.txt", "x"}}) << QString();
        QTest::newRow("parent steps with backslashes") << file("..\\..\\ausbruch.txt")
                                                       << with_good({{"ausbruch.txt", "x"}}) << QString();
        QTest::newRow("absolute") << file("/etc/lr-probe.txt")
                                  << with_good({{"etc/", folder_mark}, {"etc/lr-probe.txt", "x"}}) << QString();
        QTest::newRow("many slashes") << file("////lr.txt") << with_good({{"lr.txt", "x"}}) << QString();
        // The drive part disappears but the folders behind it stay, so "Windows/" is created
        // inside the data folder.
        QTest::newRow("drive letter") << file("C:\\Windows\\lr.txt")
                                      << with_good({{"Windows/", folder_mark}, {"Windows/lr.txt", "x"}}) << QString();
        QTest::newRow("drive letter, slash") << file("c:/lr.txt") << with_good({{"lr.txt", "x"}}) << QString();
        QTest::newRow("drive letter after a slash") << file("/C:/lr.txt") << with_good({{"lr.txt", "x"}}) << QString();
        // After ".." is dropped, "D:" becomes the first part. Checking for a drive just at the
        // start of the raw name would miss it.
        QTest::newRow("drive letter after parent steps") << file("..\\D:\\lr.txt") << with_good({{"lr.txt", "x"}})
                                                         << QString();
        // Server and share name both go, whereas the extra slashes in "////lr.txt" cost that name
        // nothing but the slashes.
        QTest::newRow("share") << file("\\\\server\\share\\lr.txt") << with_good({{"lr.txt", "x"}}) << QString();
        QTest::newRow("share with slashes") << file("//server/share/lr.txt") << with_good({{"lr.txt", "x"}})
                                            << QString();
        QTest::newRow("long-path prefix") << file("\\\\?\\C:\\lr.txt") << with_good({{"lr.txt", "x"}}) << QString();
        // Resolving the steps would climb two levels above the target. Dropping each ".." leaves
        // "data/lr.txt", and that "data" is an ordinary subfolder.
        QTest::newRow("data prefix and parents") << file("data/../../../lr.txt")
                                                 << with_good({{"data/", folder_mark}, {"data/lr.txt", "x"}})
                                                 << QString();
        // Nothing is left of these names after cleaning, so the whole archive is refused, with the
        // name quoted as the archive has it. gut.txt must not remain either.
        QTest::newRow("only a dot") << file(".") << none
                                    << QStringLiteral("Ungültiger Dateiname im Archiv: '.'");
        QTest::newRow("only parent") << file("..") << none
                                     << QStringLiteral("Ungültiger Dateiname im Archiv: '..'");
        QTest::newRow("empty name") << file("") << none << QStringLiteral("Ungültiger Dateiname im Archiv: ''");
        // The explicit length of 12 keeps the bytes behind the NUL. The restored name has a space
        // there instead of ending at "vor".
        QTest::newRow("NUL in the name") << QVector<RawEntry>{raw_file(QByteArray("vor\0nach.txt", 12), "x")}
                                         << with_good({{"vor nach.txt", "x"}}) << QString();
        QTest::newRow("300-byte component") << QVector<RawEntry>{raw_file(long_part, "x")} << none
                                            << QStringLiteral("%1: 'tief/data/%2'")
                                                   .arg(platform(ENAMETOOLONG), QString::fromLatin1(long_part));
        QTest::newRow("path longer than the system takes") << QVector<RawEntry>{raw_file(deep, "x")} << none
                                                           << QStringLiteral("*");
        // Flagged as UTF-8, libzip checks the name and refuses the archive; without
        // the flag the bytes are CP437 and each becomes some character.
        const auto cp437 = [](const QByteArray& name) {
            RawEntry e = raw_file(name, "x");
            e.flags = 0;
            return QVector<RawEntry>{e};
        };
        // libzip rejects the archive as a whole, so the message names the zip file and not the
        // entry.
        const QString inconsistent = QStringLiteral("Zip archive inconsistent: 'boese.zip'");
        QTest::newRow("control characters") << file("\x01\x1b[31mrot\n\t.txt") << none << inconsistent;
        QTest::newRow("not UTF-8") << file("\xff\xfe.txt") << none << inconsistent;
        // In CP437 the bytes 0x01, 0x1b, 0x0a and 0x09 map to the printable ☺, ←, ◙ and ○, so no
        // control character reaches the file name.
        QTest::newRow("control characters, CP437") << cp437("\x01\x1b[31mrot\n\t.txt")
                                                   << with_good({{QStringLiteral("☺←[31mrot◙○.txt"), "x"}})
                                                   << QString();
        QTest::newRow("high bytes, CP437") << cp437("\x81\xe1.txt") << with_good({{QStringLiteral("üß.txt"), "x"}})
                                           << QString();
        QTest::newRow("device names") << file("CON") << with_good({{"CON", "x"}}) << QString();
        // All three names clean to "doppelt.txt"; the last entry wins, hence the content "3".
        QTest::newRow("same name after cleaning")
            << QVector<RawEntry>{raw_file("doppelt.txt", "1"), raw_file("./doppelt.txt", "2"),
                                 raw_file("..\\doppelt.txt", "3")}
            << with_good({{"doppelt.txt", "3"}}) << QString();
        QTest::newRow("file, then folder of the same name")
            << QVector<RawEntry>{raw_file("name", "1"), raw_folder("name/")} << with_good({{"name/", folder_mark}})
            << QString();
        // The later file replaces the folder together with innen.txt, the reverse of the row
        // before, where a folder replaces a file.
        QTest::newRow("folder with content, then file of the same name")
            << QVector<RawEntry>{raw_folder("name/"), raw_file("name/innen.txt", "1"), raw_file("name", "2")}
            << with_good({{"name", "2"}}) << QString();
        QTest::newRow("link out") << QVector<RawEntry>{raw_link("link", "/etc")} << with_good({}) << QString();
        // Since the link itself is skipped, "link" becomes a real folder and boese.txt lands in
        // it, not in /tmp.
        QTest::newRow("link, then a file through it")
            << QVector<RawEntry>{raw_link("link", "/tmp"), raw_file("link/boese.txt", "x")}
            << with_good({{"link/", folder_mark}, {"link/boese.txt", "x"}}) << QString();
        // Not even the parent folder "sub" is created for a skipped link.
        QTest::newRow("link up the tree") << QVector<RawEntry>{raw_link("sub/hoch", "../../..")}
                                          << with_good({}) << QString();
        // SQLite may play a "-journal" file beside a database back into it when opening, so the
        // restore leaves that entry out.
        QTest::newRow("database journal") << QVector<RawEntry>{raw_file("app.db", "db"), raw_file("app.db-journal", "j")}
                                          << with_good({{"app.db", "db"}}) << QString();
    }

    // The data folder lies one level down, so that "../../" from it still ends inside the working
    // folder, where the snapshots would show an escaped file.
    void entries_stay_inside()
    {
        QFETCH(QVector<RawEntry>, entries);
        QFETCH(Tree, expected);
        QFETCH(QString, error);
        TempWorkdir work;
        // A success must remove this older file, as no expected tree lists it; a failure must keep
        // it.
        write_file(QStringLiteral("tief/data/alt.txt"), "alt");
        // Placed first, so that a good entry comes before the hostile one and a failing restore
        // has something to undo.
        entries.prepend(raw_file("gut.txt", "gut"));
        write_file(QStringLiteral("boese.zip"), raw_zip(entries));
        const Tree before = snapshot(work.path());

        const QString message = restore_error(QStringLiteral("boese.zip"), QStringLiteral("tief/data"));

        const Tree after = snapshot(work.path());
        // This snapshot starts at the data folder, so its keys match the "expected" column; before
        // and after are keyed from the working folder.
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            QCOMPARE(snapshot(QStringLiteral("tief/data")), expected);
        } else {
            if (error != QLatin1String("*"))
                QCOMPARE(message, error);
            QVERIFY(!message.isEmpty());
            QCOMPARE(after, before);
        }
        // Nothing written beside or above the data folder, no left-overs.
        QCOMPARE(outside_of(after, QStringLiteral("tief/data/")), outside_of(before, QStringLiteral("tief/data/")));
        QCOMPARE(names_in(QStringLiteral("tief")), QStringList{QStringLiteral("data")});
    }

    // Each row damages one aspect of a small archive. The messages are left open with "*", as they
    // depend on which check notices the damage.
    void damaged_headers_fail_cleanly_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("error"); // empty: the restore may succeed with what the entry really holds

        const QByteArray plain = raw_zip({raw_file("a.txt", "inhalt")});
        QTest::newRow("declared size far too large") << raw_zip({raw_file("a.txt", "inhalt")}, 0xfffffff0u)
                                                     << QStringLiteral("*");
        QByteArray bad_crc = plain;
        // Both copies of the checksum get the same bit flipped. They still agree with each other,
        // and the mismatch shows only against the content.
        bad_crc[14] = char(bad_crc[14] ^ 0x01); // crc in the local header
        const int crc_at = bad_crc.indexOf("PK\x01\x02") + 16; // and in the central directory
        bad_crc[crc_at] = char(bad_crc[crc_at] ^ 0x01);
        QTest::newRow("wrong crc") << bad_crc << QStringLiteral("*");
        QByteArray far_offset = plain;
        // The offset is little-endian, so changing its lowest byte turns 0 into 127.
        far_offset[far_offset.indexOf("PK\x01\x02") + 42] = char(0x7f); // local header offset past the end
        QTest::newRow("data offset past the end") << far_offset << QStringLiteral("*");
        RawEntry deflated = raw_zeros("null.bin", 100000);
        // Cut before packing, so the damage lies inside the entry's stream and not at the end of
        // the archive.
        deflated.data.truncate(deflated.data.size() / 2);
        QTest::newRow("deflate stream cut short") << raw_zip({deflated}) << QStringLiteral("*");
        QByteArray many = plain;
        // The end record is 22 bytes long and closes the file. Its two entry counts, total and for
        // this disk, sit 12 and 14 bytes from the end and are changed together to stay consistent.
        many[many.size() - 12] = char(0xff); // entries in the central directory: 255 instead of 1
        many[many.size() - 14] = char(0xff);
        QTest::newRow("more entries declared than present") << many << QStringLiteral("*");
    }

    void damaged_headers_fail_cleanly()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, error);
        TempWorkdir work;
        write_file(QStringLiteral("data/app.db"), "alt");
        write_file(QStringLiteral("kaputt.zip"), archive);
        const Tree before = snapshot(work.path());

        const QString message = restore_error(QStringLiteral("kaputt.zip"), QStringLiteral("data"));

        QVERIFY2(!message.isEmpty(), "a damaged archive was restored");
        if (error != QLatin1String("*"))
            QCOMPARE(message, error);
        // The archive itself was written before the first snapshot, so it belongs to both trees.
        QCOMPARE(snapshot(work.path()), before);
    }

    void zip_bomb_fails_cleanly()
    {
        // 256 MiB of zeros in a few hundred kilobytes; a file-size limit of
        // 8 MiB plays the disk that runs full long before the entry ends.
        TempWorkdir work;
        write_file(QStringLiteral("data/app.db"), "alt");
        write_file(QStringLiteral("data/suppliers/a.pdf"), "pdf");
        const RawEntry bomb = raw_zeros("bombe.bin", quint64(256) << 20);
        // Makes sure the entry really is stored compressed; otherwise the case would not be a
        // bomb.
        QVERIFY(bomb.data.size() < 1024 * 1024);
        // app.db comes first, so new content has been unpacked by the time the bomb fails, and the
        // old "alt" must still be there afterwards.
        write_file(QStringLiteral("bombe.zip"), raw_zip({raw_file("app.db", "neu"), bomb}));
        const Tree before = snapshot(work.path());

        // The limit applies to a whole process, so the restore runs in a child and this test can
        // go on writing files.
        const HelperResult result = run_helper(
            {QStringLiteral("--fsize"), QString::number(8 << 20), QStringLiteral("restore"), QStringLiteral("bombe.zip"),
             QStringLiteral("data")},
            work.path());

        // Exceeding the limit gives EFBIG. The message names the final path in the data folder,
        // not a temporary one.
        QCOMPARE(result.output,
                 QStringLiteral("error AppError: %1: 'data/bombe.bin'").arg(platform(EFBIG)));
        QCOMPARE(snapshot(work.path()), before);
    }
};

// No GUI classes are used, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestHostileArchives)
#include "test_hostile_archives.moc"

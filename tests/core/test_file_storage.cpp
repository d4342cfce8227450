/*
 * Runs FileStorage against real files and checks the names, folders, contents, times and
 * permissions it leaves on disk, and the kind of error it raises when the system says no. Each
 * test starts in its own work folder, usually writes a source below quelle/, calls the storage and
 * then looks at the tree below data/suppliers. Errors are turned into a plain value first, so that
 * their kind and message can be compared like other results. The whole run uses a shifted time
 * zone, which is set before the first test and put back after the last. Some refusals depend on
 * the user and the system, and their tests skip where they cannot be produced.
 */
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "storage/FileStorage.h"

#include "TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QDirIterator>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind is the name of the exception type, or "none" with a null message when the call returned
// normally.
struct Failure {
    QString kind;
    QString message;
};

// Which of our errors the call raised, and its message.
template <typename F>
Failure failure_of(F&& call)
{
    // Handlers are tried in order, so the narrower PermissionDenied stands first; behind a handler
    // for a base class it would never be reached. Exceptions of other types pass through and fail
    // the test.
    try {
        call();
    } catch (const PermissionDenied& e) {
        return {QStringLiteral("PermissionDenied"), e.message()};
    } catch (const AppError& e) {
        return {QStringLiteral("AppError"), e.message()};
    }
    return {QStringLiteral("none"), QString()};
}

// The length is given because the text holds a zero byte: 6 letters, the zero and 8 more
// characters make 15. Without it the array would stop after "Inhalt", and a copy cut off at the
// zero would go unnoticed.
const QByteArray kContent("Inhalt\0mit Null", 15);

// Everything below a folder, hidden entries included, relative to it.
QStringList tree(const QString& folder)
{
    // The list is sorted because the iterator promises no order. A folder that does not exist
    // gives an empty list, just like an empty one.
    QStringList out;
    const QDir dir(QDir(folder).absolutePath());
    // Hidden and System take in dot files and dangling links, so a leftover temporary file shows
    // up in the comparisons.
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << dir.relativeFilePath(it.next());
    out.sort();
    return out;
}

// Only the files below a folder, hidden ones included.
QStringList files_in(const QString& folder)
{
    // Builds on tree() and drops the folders, for tests in which the folders are expected and just
    // the number or names of files matter.
    QStringList out;
    for (const QString& entry : tree(folder))
        if (QFileInfo(QDir(folder).filePath(entry)).isFile())
            out << entry;
    return out;
}

QString today_prefix()
{
    // The date is the local one and the result is 11 characters long, for example "2025-01-01_".
    // Another test cuts the prefix off a stored name by that length.
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd_"));
}

struct stat stat_of(const QString& path)
{
    // The struct starts zeroed, so if the call fails the caller sees mode 0 and time 0, and its
    // comparisons fail instead of reading random memory.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A folder in which nothing may be created, or empty when this system has none.
// Root passes permission bits, so it needs a file system that refuses new folders.
QString refusing_folder(const TempWorkdir& wd)
{
    if (::geteuid() != 0) {
        const QString folder = wd.file(QStringLiteral("gesperrt"));
        QDir().mkpath(folder);
        // Without the write bit the owner can enter and list the folder but create nothing in it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return folder;
    }
    // Root is tried on /sys with a real attempt. If the folder can be made there, it is removed
    // again and the empty result tells the caller to skip.
    if (::mkdir("/sys/lr-probe", 0700) == 0) {
        ::rmdir("/sys/lr-probe");
        return QString();
    }
    // errno still belongs to the failed mkdir, as no other call comes between. Just the two
    // permission errors count; a read-only file system, for instance, reports another code and
    // leads to a skip.
    return errno == EPERM || errno == EACCES ? QStringLiteral("/sys") : QString();
}

} // namespace

class TestFileStorage : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempWorkdir> workdir_;
    // qgetenv() gives an empty array both for an unset and for an empty variable, so the flag
    // beside it records which it was and cleanupTestCase() can restore exactly that.
    QByteArray saved_tz_;
    bool had_tz_ = false;

private slots:
    void initTestCase()
    {
        // A zone whose date differs from UTC's right now, so that a UTC date
        // in the file names cannot pass for the local one.
        had_tz_ = qEnvironmentVariableIsSet("TZ");
        saved_tz_ = qgetenv("TZ");
        // POSIX zone offsets count westwards, so "LRZ+12" is 12 hours behind UTC and "LRZ-13" is
        // 13 hours ahead. At 09:00 UTC the local time is 21:00 of the day before, at 12:00 UTC it
        // is 01:00 of the next day. The tzset() call makes the C library take over the new value.
        const int utc_hour = QDateTime::currentDateTimeUtc().time().hour();
        qputenv("TZ", utc_hour < 12 ? "LRZ+12" : "LRZ-13");
        ::tzset();
    }
    void cleanupTestCase()
    {
        if (had_tz_)
            qputenv("TZ", saved_tz_);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    // A new folder for each test and each data row, so files stored by one row cannot change the
    // numbering or the counts of the next.
    void init() { workdir_ = std::make_unique<TempWorkdir>(); }
    void cleanup() { workdir_.reset(); }

    void slug_data()
    {
        // The rows together give the rule: lower case first, then each run of characters other
        // than a to z and 0 to 9 becomes one hyphen, with none left at either end.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("plain") << "Beispiel GmbH"
                               << "beispiel-gmbh";
        // Here ü and ö each turn into a hyphen, while the blank, ampersand and blank between the
        // names collapse into a single one. Umlauts are not spelled out as ue or oe.
        QTest::newRow("umlauts and ampersand") << QString::fromUtf8("Müller & Söhne KG") << "m-ller-s-hne-kg";
        QTest::newRow("sharp s") << QString::fromUtf8("Straße 5") << "stra-e-5";
        // The hyphen for the Ä would stand at the start and is dropped, so the slug begins with
        // the r.
        QTest::newRow("leading umlaut") << QString::fromUtf8("Ärzte-Bedarf") << "rzte-bedarf";
        QTest::newRow("underscore and brackets") << "ACME_Tools (EU)"
                                                 << "acme-tools-eu";
        QTest::newRow("leading digit") << "3M Deutschland"
                                       << "3m-deutschland";
        // When no usable character is left, the fixed word "lieferant" stands in, so a slug is not
        // empty.
        QTest::newRow("only umlauts") << QString::fromUtf8("ÄÖÜ") << "lieferant";
        QTest::newRow("only punctuation and blanks") << " -- ! " << "lieferant";
        QTest::newRow("empty") << "" << "lieferant";
        // Full case mapping: the dotted capital I lowers to i and a combining dot.
        QTest::newRow("dotted capital I") << QString::fromUtf8("İnci Ltd") << "i-nci-ltd";
        // The sign is not an ASCII letter, but its lower case form is. It survives just because
        // lowering comes before the filter.
        QTest::newRow("Kelvin sign lowers to k") << QString::fromUtf8("\u212A-Werk") << "k-werk";
        // The emoji takes two UTF-16 units in a QString. They are neighbours and so give one
        // hyphen, not two.
        QTest::newRow("outside the BMP") << QString::fromUtf8("A\U0001F600B") << "a-b";
    }
    void slug()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(FileStorage::_slug(name), slug);
    }

    void typ_subdir_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QString>("subdir");
        QTest::newRow("purchase") << "preisliste_einkauf"
                                  << "files/preislisten/einkauf";
        QTest::newRow("sales") << "preisliste_verkauf"
                               << "files/preislisten/verkauf";
        QTest::newRow("general") << "allgemein"
                                 << "files/allgemeines";
        // The comparison is exact: a known type in other letter case is treated like an unknown
        // one.
        QTest::newRow("other case") << "Preisliste_Einkauf"
                                    << "files/allgemeines";
        // An unknown type is not an error but goes to the general folder, and so does an empty
        // one.
        QTest::newRow("unknown") << "rechnung"
                                 << "files/allgemeines";
        QTest::newRow("empty") << ""
                               << "files/allgemeines";
    }
    void typ_subdir()
    {
        QFETCH(QString, typ);
        QFETCH(QString, subdir);
        QCOMPARE(FileStorage::typ_subdir(typ), subdir);
    }

    void constructor_creates_base_folder()
    {
        // Constructing the object is enough to create the default base folder. The supplier folder
        // is named from the id, an underscore and the slug, so two suppliers with equal slugs
        // still get separate folders.
        const FileStorage default_storage;
        QVERIFY(QFileInfo(QStringLiteral("data/suppliers")).isDir());
        QCOMPARE(default_storage.supplier_root(7, QString::fromUtf8("Müller & Söhne KG")),
                 QStringLiteral("data/suppliers/7_m-ller-s-hne-kg"));
        // Neither a nor a/b exists beforehand, so the constructor has to create the parents as
        // well.
        const FileStorage other(QStringLiteral("a/b/c"));
        QVERIFY(QFileInfo(QStringLiteral("a/b/c")).isDir());
        // A null name takes the same way as an empty one and ends in the fallback word.
        QCOMPARE(other.supplier_root(12, QString()), QStringLiteral("a/b/c/12_lieferant"));
    }

    void save_file_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("purchase price list") << "preisliste_einkauf"
                                             << "quelle/Preise 2025.pdf" << QString()
                                             << "files/preislisten/einkauf"
                                             << "Preise 2025.pdf";
        QTest::newRow("unknown typ goes to general") << "rechnung"
                                                     << "quelle/r.txt" << QString() << "files/allgemeines"
                                                     << "r.txt";
        QTest::newRow("suggested name") << "preisliste_verkauf"
                                        << "quelle/x.csv"
                                        << "Liste.csv"
                                        << "files/preislisten/verkauf"
                                        << "Liste.csv";
        // fromLatin1("") is empty but not null, unlike the QString() in the other rows. Both have
        // to lead to the name of the source file.
        QTest::newRow("empty suggested name counts as none") << "allgemein"
                                                             << "quelle/brief.odt" << QString::fromLatin1("")
                                                             << "files/allgemeines"
                                                             << "brief.odt";
        // The slug rule applies to the supplier folder alone. The file name keeps its umlauts,
        // blanks and capitals.
        QTest::newRow("name kept unchanged") << "allgemein" << QString::fromUtf8("quelle/Größe & Maß_1.PDF")
                                             << QString() << "files/allgemeines"
                                             << QString::fromUtf8("Größe & Maß_1.PDF");
    }
    void save_file()
    {
        QFETCH(QString, typ);
        QFETCH(QString, source);
        QFETCH(QString, suggested);
        QFETCH(QString, folder);
        QFETCH(QString, name);

        write_file(source, kContent);
        const FileStorage storage;
        // The prefix is taken before and after the call, and either is accepted, so a run across
        // local midnight does not fail.
        const QString before = today_prefix();
        const QString stored = storage.save_file(7, QString::fromUtf8("Müller & Söhne KG"), typ, source, suggested);
        const QString after = today_prefix();
        const QString base = QStringLiteral("data/suppliers/7_m-ller-s-hne-kg/") + folder + QLatin1Char('/');
        QVERIFY2(stored == base + before + name || stored == base + after + name, qPrintable(stored));
        QCOMPARE(read_file(stored), kContent);
        // The source still has its content, so the file was copied and not moved.
        QCOMPARE(read_file(source), kContent);
        // The prefix is the local date, which differs from UTC's in this zone.
        QVERIFY(!stored.contains(QDateTime::currentDateTimeUtc().date().toString(QStringLiteral("yyyy-MM-dd_"))));
        // Only the copy, no leftovers.
        QCOMPARE(files_in(QStringLiteral("data/suppliers")),
                 QStringList{stored.mid(QStringLiteral("data/suppliers/").size())});
    }

    void copy_keeps_times_and_permissions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0640") << 0640;
        QTest::newRow("read-only 0444") << 0444;
        QTest::newRow("executable 0751") << 0751;
    }
    void copy_keeps_times_and_permissions()
    {
        QFETCH(int, mode);
        const QString source = write_file(QStringLiteral("quelle/alt.pdf"), "alt");
        const QByteArray source_bytes = QFile::encodeName(source);
        // The first pair is the access time, the second the modification time. All four numbers
        // differ, so swapped times or lost nanoseconds show up.
        const struct timespec times[2] = {{1577934245, 123456789}, {1262401445, 987654321}};
        QCOMPARE(::utimensat(AT_FDCWD, source_bytes.constData(), times, 0), 0);
        // The mode is set after the file has been written and dated, because in the 0444 row it
        // takes away the right to write.
        QCOMPARE(::chmod(source_bytes.constData(), static_cast<mode_t>(mode)), 0);

        const QString stored = FileStorage().save_file(1, QStringLiteral("A"), QStringLiteral("allgemein"), source);
        // Read before the content check at the end, since reading the copy may move its access
        // time.
        const struct stat st = stat_of(stored);
        // The mask removes the file type bits and keeps the permission bits. The mode has to match
        // exactly, so the copy must not be narrowed by the umask.
        QCOMPARE(static_cast<int>(st.st_mode & 07777), mode);
        QCOMPARE(static_cast<qint64>(st.st_atim.tv_sec), qint64(1577934245));
        QCOMPARE(static_cast<qint64>(st.st_atim.tv_nsec), qint64(123456789));
        QCOMPARE(static_cast<qint64>(st.st_mtim.tv_sec), qint64(1262401445));
        QCOMPARE(static_cast<qint64>(st.st_mtim.tv_nsec), qint64(987654321));
        QCOMPARE(read_file(stored), QByteArray("alt"));
    }

    void existing_copy_is_never_replaced_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("with extension") << "Preise.pdf"
                                        << QStringList{"Preise.pdf", "Preise (2).pdf", "Preise (3).pdf"};
        QTest::newRow("without extension") << "README" << QStringList{"README", "README (2)", "README (3)"};
        // The number goes before the last dot, so "liste.tar.gz" becomes "liste.tar (2).gz" and
        // keeps its final extension.
        QTest::newRow("two dots") << "liste.tar.gz"
                                  << QStringList{"liste.tar.gz", "liste.tar (2).gz", "liste.tar (3).gz"};
    }
    void existing_copy_is_never_replaced()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, names);

        const FileStorage storage;
        const QString source = QStringLiteral("quelle/") + file;
        QStringList stored;
        // The same source path is rewritten with 1, 2 and 3 before each save. The copies therefore
        // differ in content, and an overwritten one would be noticed below.
        for (int i = 1; i <= 3; ++i) {
            write_file(source, QByteArray::number(i));
            stored << storage.save_file(1, QStringLiteral("Beispiel GmbH"), QStringLiteral("preisliste_einkauf"),
                                        source);
        }
        const QString folder = QStringLiteral("data/suppliers/1_beispiel-gmbh/files/preislisten/einkauf/");
        // The prefix has 4 + 1 + 2 + 1 + 2 + 1 = 11 characters: the date and the underscore.
        const QString prefix = QFileInfo(stored.first()).fileName().left(11);
        QCOMPARE(prefix, today_prefix());
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(stored[i], folder + prefix + names[i]);
            QCOMPARE(read_file(stored[i]), QByteArray::number(i + 1));
        }
        // Three saves leave three files, so the search for a free name leaves no extra file
        // behind.
        QCOMPARE(files_in(folder).size(), 3);
    }

    void missing_source_fails_and_creates_nothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("relative") << "fehlt/preise.pdf";
        QTest::newRow("absolute") << "/nirgends/preise.pdf";
        QTest::newRow("dangling link") << "link.pdf";
    }
    void missing_source_fails_and_creates_nothing()
    {
        QFETCH(QString, source);
        // The first argument is the target, which is not there, and the second the link itself.
        // The link is made for each row, though one row uses it.
        QVERIFY(QFile::link(QStringLiteral("ziel-fehlt.pdf"), QStringLiteral("link.pdf")));
        const FileStorage storage;
        const Failure f = failure_of([&] {
            storage.save_file(1, QStringLiteral("A"), QStringLiteral("preisliste_einkauf"), source);
        });
        QCOMPARE(f.kind, QStringLiteral("AppError"));
        // The message carries the path as the caller gave it, not made absolute and not resolved
        // through the link.
        QCOMPARE(f.message, QStringLiteral("Quelldatei nicht gefunden: ") + source);
        // The base folder exists since the constructor ran, but not even the supplier folder may
        // be added to it.
        QCOMPARE(tree(QStringLiteral("data/suppliers")), QStringList());
    }

    void folder_as_source_leaves_no_file()
    {
        QDir().mkpath(QStringLiteral("quelle/ordner"));
        const FileStorage storage;
        const Failure f = failure_of([&] {
            storage.save_file(1, QStringLiteral("A"), QStringLiteral("allgemein"), QStringLiteral("quelle/ordner"));
        });
        QCOMPARE(f.kind, QStringLiteral("AppError"));
        // The text is taken from strerror() at run time, so the check holds in whatever language
        // the system reports its errors.
        QVERIFY2(f.message.contains(QString::fromLocal8Bit(strerror(EISDIR))), qPrintable(f.message));
        // Refused before anything is made: no folder, no copy, no temporary file.
        QCOMPARE(tree(QStringLiteral("data/suppliers")), QStringList());
    }

    void folder_that_cannot_be_created_fails()
    {
        write_file(QStringLiteral("quelle/a.pdf"), "a");
        // A plain file where the supplier folder belongs is no refusal but an error.
        write_file(QStringLiteral("data/suppliers/1_a"), "kein Ordner");
        const FileStorage storage;
        // The base folder can be used, but the path 1_a is taken by a file, so no folder can be
        // created there. The message has to name that path.
        const Failure blocked = failure_of([&] {
            storage.save_file(1, QStringLiteral("A"), QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
        });
        QCOMPARE(blocked.kind, QStringLiteral("AppError"));
        QVERIFY2(blocked.message.contains(QLatin1String("data/suppliers/1_a")), qPrintable(blocked.message));
        // The file in the way must stay untouched: the storage may not delete it to make room.
        QCOMPARE(read_file(QStringLiteral("data/suppliers/1_a")), QByteArray("kein Ordner"));

        const QString refusing = refusing_folder(*workdir_);
        if (refusing.isEmpty())
            QSKIP("no folder here refuses new folders");
        // Here the constructor itself is refused, as it has to create archiv. In the next case the
        // base folder already exists, so the constructor passes and the refusal comes from
        // creating the supplier folder.
        const Failure refused = failure_of([&] { FileStorage in_refusing(refusing + QStringLiteral("/archiv")); });
        const Failure refused_save = failure_of([&] {
            FileStorage(refusing).save_file(1, QStringLiteral("A"), QStringLiteral("allgemein"),
                                            QStringLiteral("quelle/a.pdf"));
        });
        // Which of the two codes comes back depends on the system and on the folder chosen, so
        // either text is accepted.
        for (const Failure& f : {refused, refused_save}) {
            QCOMPARE(f.kind, QStringLiteral("PermissionDenied"));
            QVERIFY2(f.message.contains(QString::fromLocal8Bit(strerror(EPERM)))
                         || f.message.contains(QString::fromLocal8Bit(strerror(EACCES))),
                     qPrintable(f.message));
        }
    }

    void read_only_target_folder_is_a_refusal()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        write_file(QStringLiteral("quelle/a.pdf"), "a");
        const FileStorage storage;
        const QString folder = QStringLiteral("data/suppliers/1_a/files/allgemeines");
        // The whole path to the target folder is made in advance. The storage then has no folder
        // to create, and the refusal comes from writing the copy.
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const Failure f = failure_of([&] {
            storage.save_file(1, QStringLiteral("A"), QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
        });
        // The rights are given back before the checks, because a failing check leaves the function
        // at once and the folder would stay locked.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(f.kind, QStringLiteral("PermissionDenied"));
        QVERIFY2(f.message.contains(QString::fromLocal8Bit(strerror(EACCES))), qPrintable(f.message));
        QCOMPARE(tree(folder), QStringList());
    }

    void unreadable_source_is_a_refusal()
    {
        if (::geteuid() == 0)
            QSKIP("root reads unreadable files");
        const QString source = write_file(QStringLiteral("quelle/geheim.pdf"), "geheim");
        // The owner keeps the write bit alone. The file exists but cannot be read, so the result
        // has to be a refusal and not the "nicht gefunden" error.
        QFile::setPermissions(source, QFileDevice::WriteOwner);
        const FileStorage storage;
        const Failure f = failure_of([&] {
            storage.save_file(1, QStringLiteral("A"), QStringLiteral("allgemein"), source);
        });
        QCOMPARE(f.kind, QStringLiteral("PermissionDenied"));
        QVERIFY2(f.message.contains(source), qPrintable(f.message));
    }

    void delete_file_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("existing copy") << true;
        // Deleting a file that is not there counts as done and raises no error; an exception here
        // would fail the row.
        QTest::newRow("nothing there") << false;
    }
    void delete_file()
    {
        QFETCH(bool, exists);
        const FileStorage storage;
        const QString path = QStringLiteral("data/suppliers/1_a/files/allgemeines/2025-01-01_a.pdf");
        // The folder is made in both rows, since the test also checks that it outlives the
        // deletion.
        QDir().mkpath(QFileInfo(path).path());
        if (exists)
            write_file(path, "a");
        storage.delete_file(path);
        QVERIFY(!QFileInfo::exists(path));
        // Folders stay, even when empty.
        QVERIFY(QFileInfo(QFileInfo(path).path()).isDir());

        // Absolute paths work as well.
        const QString absolute = write_file(workdir_->file(QStringLiteral("abs.pdf")), "x");
        storage.delete_file(absolute);
        QVERIFY(!QFileInfo::exists(absolute));
    }

    void delete_refused_by_the_system_is_a_refusal()
    {
        // The proc file system refuses to remove its entries, for root as well.
        if (!QFileInfo::exists(QStringLiteral("/proc/self/status")))
            QSKIP("no proc file system");
        // The path lies outside the base folder and is still attempted, so the refusal comes from
        // the system itself.
        const Failure f = failure_of([] { FileStorage().delete_file(QStringLiteral("/proc/self/status")); });
        QCOMPARE(f.kind, QStringLiteral("PermissionDenied"));
        QVERIFY2(f.message.contains(QLatin1String("/proc/self/status")), qPrintable(f.message));
        // The entry has to be there still, which shows that the error was not raised after a
        // deletion that worked.
        QVERIFY(QFileInfo::exists(QStringLiteral("/proc/self/status")));
    }
};

QTEST_GUILESS_MAIN(TestFileStorage)
#include "test_file_storage.moc"

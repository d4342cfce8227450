// Only regular files are copied into the archive: pipes, devices, sockets and
// folders are refused at once, and a source that may not be read is a refusal.
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "storage/FileStorage.h"

#include "TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What one attempt to store a file led to: kind is "stored", "AppError" or "PermissionDenied", and
// message is the exception's text, empty after success.
struct Outcome {
    QString kind;
    QString message;
};

Outcome outcome_of(const FileStorage& storage, const QString& source)
{
    try {
        storage.save_file(1, QStringLiteral("Muster"), QStringLiteral("allgemein"), source);
    } catch (const PermissionDenied& e) {
        // This handler stands before the one for AppError so that missing rights are reported
        // under their own kind even where both would match.
        return {QStringLiteral("PermissionDenied"), e.message()};
    } catch (const AppError& e) {
        return {QStringLiteral("AppError"), e.message()};
    }
    return {QStringLiteral("stored"), QString()};
}

// Hidden and System make the listing include dot files and special files, so leftovers of a
// refused copy show up too. A folder that does not exist gives an empty list.
QStringList files_below(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// Makes the named kind of source in the working folder and returns its path.
QString make_source(const QString& kind)
{
    if (kind == QLatin1String("pipe")) {
        // A failed call returns an empty path, which the test checks before it goes on.
        if (::mkfifo("rohr", 0644) != 0)
            return QString();
        return QStringLiteral("rohr");
    }
    if (kind == QLatin1String("device"))
        return QStringLiteral("/dev/zero");
    if (kind == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "steckdose");
        // bind() creates the socket's entry in the file system; neither listening nor a peer is
        // needed for it to be a source.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return QString();
        return QStringLiteral("steckdose"); // the descriptor stays open for the test's lifetime
    }
    if (kind == QLatin1String("folder")) {
        QDir().mkpath(QStringLiteral("ordner"));
        return QStringLiteral("ordner");
    }
    return QString();
}

} // namespace

// The tests pass a source to save_file through outcome_of, then check both the reported outcome
// and what lies in the archive folder afterwards.
class TestUploadSources : public QObject {
    Q_OBJECT

private slots:
    void special_files_are_refused_at_once_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("named pipe") << "pipe" << "Keine reguläre Datei (Pipe, Gerät oder Socket): 'rohr'";
        QTest::newRow("device") << "device" << "Keine reguläre Datei (Pipe, Gerät oder Socket): '/dev/zero'";
        QTest::newRow("socket") << "socket" << "Keine reguläre Datei (Pipe, Gerät oder Socket): 'steckdose'";
        // A folder is reported with the system's own text for EISDIR. It is built at run time
        // because strerror may depend on the locale.
        QTest::newRow("folder") << "folder"
                                << QString::fromLocal8Bit(std::strerror(EISDIR)) + QStringLiteral(": 'ordner'");
    }
    void special_files_are_refused_at_once()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // Has to exist before make_source, which creates its entries under relative names.
        TempWorkdir dir;
        const QString source = make_source(kind);
        QVERIFY(!source.isEmpty());
        const FileStorage storage(QStringLiteral("archiv"));

        QElapsedTimer timer;
        timer.start();
        const Outcome result = outcome_of(storage, source);
        // A pipe without a writer would block for ever, /dev/zero never end.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(result.kind, QStringLiteral("AppError"));
        QCOMPARE(result.message, message);
        // A refusal must leave nothing behind, not even a partly written copy.
        QCOMPARE(files_below(QStringLiteral("archiv")), QStringList());
    }

    void a_regular_file_behind_a_link_is_stored()
    {
        TempWorkdir dir;
        write_file(QStringLiteral("echt.pdf"), "%PDF");
        // The link's target is relative and resolves against the link's own folder, so both names
        // sit side by side.
        QVERIFY(QFile::link(QStringLiteral("echt.pdf"), QStringLiteral("verweis.pdf")));
        const FileStorage storage(QStringLiteral("archiv"));
        const Outcome result = outcome_of(storage, QStringLiteral("verweis.pdf"));
        QCOMPARE(result.kind, QStringLiteral("stored"));
        QCOMPARE(files_below(QStringLiteral("archiv")).size(), 1);
    }

    void unreadable_sources_are_refusals_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("errno_path");
        QTest::newRow("file without read permission") << "offen/geheim.pdf" << "offen/geheim.pdf";
        // The file itself stays readable here; the missing search permission on its folder makes
        // the access fail.
        QTest::newRow("file in a folder without permission") << "zu/drin.pdf" << "zu/drin.pdf";
    }
    void unreadable_sources_are_refusals()
    {
        QFETCH(QString, source);
        QFETCH(QString, errno_path);
        // Below a folder everyone may enter: the check runs as an ordinary user.
        QTemporaryDir root(QStringLiteral("/tmp/lr-sources-XXXXXX"));
        // QTemporaryDir gives access to its owner only, so the child could not enter after
        // changing its user.
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0777) == 0);
        const QString base = root.path() + QLatin1Char('/');
        write_file(base + QStringLiteral("offen/geheim.pdf"), "geheim");
        write_file(base + QStringLiteral("zu/drin.pdf"), "drin");
        QVERIFY(QDir().mkpath(base + QStringLiteral("archiv")));
        // The empty name stands for the base folder itself. chmod sets the mode regardless of the
        // umask that applied when the folders were created.
        for (const char* path : {"", "offen", "archiv"})
            QVERIFY(::chmod(QFile::encodeName(base + QString::fromLatin1(path)).constData(), 0777) == 0);
        // Permissions are taken away last, since an ordinary user could no longer create files
        // below "zu" afterwards.
        QVERIFY(::chmod(QFile::encodeName(base + QStringLiteral("offen/geheim.pdf")).constData(), 0) == 0);
        QVERIFY(::chmod(QFile::encodeName(base + QStringLiteral("zu")).constData(), 0) == 0);

        // Root may read anything: the call runs in a child that gave up root.
        int pipe_fds[2];
        QVERIFY(::pipe(pipe_fds) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            // The group goes first: once the user is changed, the process may no longer change its
            // group. A run that does not start as root keeps its own user. Exit codes 3 and 4 tell
            // a failed change of identity from a failed write.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            const FileStorage storage(base + QStringLiteral("archiv"));
            const Outcome result = outcome_of(storage, base + source);
            // The child's memory is separate, so the outcome travels as one line, "kind|message".
            // The child leaves through _exit, which runs no destructors and so does not delete the
            // temporary folder the parent still needs.
            const QByteArray line = (result.kind + QLatin1Char('|') + result.message).toUtf8();
            if (::write(pipe_fds[1], line.constData(), static_cast<size_t>(line.size())) < 0)
                ::_exit(4);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        QByteArray reported;
        char buffer[512];
        // read() returns 0 only when every write end is closed, which is why the parent closes its
        // own copy first. Reading before waitpid also keeps the child from blocking on a full
        // pipe.
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            reported.append(buffer, static_cast<int>(n));
        ::close(pipe_fds[0]);
        int status = 0;
        QVERIFY(::waitpid(child, &status, 0) == child);
        // Checked before the text, so a child that crashed or exited with 3 or 4 shows its raw
        // status rather than a puzzling mismatch.
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
        ::chmod(QFile::encodeName(base + QStringLiteral("zu")).constData(), 0755);

        // The message must name the full path as passed in, together with the system's text for
        // EACCES.
        QCOMPARE(QString::fromUtf8(reported),
                 QStringLiteral("PermissionDenied|") + QString::fromLocal8Bit(std::strerror(EACCES))
                     + QStringLiteral(": '") + base + errno_path + QLatin1Char('\''));
        QCOMPARE(files_below(base + QStringLiteral("archiv")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestUploadSources)
#include "test_upload_sources.moc"

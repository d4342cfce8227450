// A restore killed with SIGKILL at any moment: the data folder afterwards holds
// exactly the old or exactly the new content, and the next start works.
#include "FaultSupport.h"

#include "services/SupplierService.h"
#include "workspace/DataBackup.h"

#include <QElapsedTimer>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Forks and starts the helper, which stops itself right before the restore.
// A traced child stops at exec first and then at every system call.
pid_t start_restore(const QString& zip, const QString& data_dir, bool traced)
{
    const QByteArray helper = LR_FAULT_HELPER;
    const QByteArray zip_arg = QFile::encodeName(zip);
    const QByteArray data_arg = QFile::encodeName(data_dir);
    char* const argv[] = {const_cast<char*>(helper.constData()), const_cast<char*>("--stop"),
                          const_cast<char*>("restore"), const_cast<char*>(zip_arg.constData()),
                          const_cast<char*>(data_arg.constData()), nullptr};
    // LeakSanitizer cannot work in a traced process, and its check at exit
    // would count as part of the restore's time; without it the setting means nothing.
    QList<QByteArray> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env << QByteArray(*e);
    env << "ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") + ":detect_leaks=0";
    QVector<char*> envp;
    for (QByteArray& e : env)
        envp << e.data();
    envp << nullptr;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        if (traced)
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

// Waits until the child has stopped itself; for a traced child this passes
// the exec stop and any other signal on.
bool wait_for_self_stop(pid_t pid, bool traced)
{
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))
            return false;
        const int sig = WSTOPSIG(status);
        if (sig == SIGSTOP)
            return true;
        if (!traced)
            return false;
        if (sig == SIGTRAP) {
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
            ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        } else {
            ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(intptr_t(sig)));
        }
    }
}

// Exit code of a child that ran to its end, -1 when it was killed.
int reap(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void sleep_us(qint64 us)
{
    const struct timespec t = {time_t(us / 1000000), long(us % 1000000) * 1000};
    ::nanosleep(&t, nullptr);
}

// System calls that change nothing on disk: killing before one of them leaves
// the same state as killing before the next call that does.
bool only_reads(long nr)
{
    static const QSet<long> reading = {SYS_read, SYS_pread64, SYS_readv, SYS_lseek, SYS_mmap, SYS_munmap,
                                       SYS_mprotect, SYS_brk, SYS_fstat, SYS_newfstatat, SYS_statx, SYS_getcwd,
                                       SYS_fcntl, SYS_getdents64, SYS_futex, SYS_madvise};
    return reading.contains(nr);
}

// Runs the restore in a traced child up to the entry of its n-th system call
// (counted from the moment it stopped itself) and kills it there; with n past
// the end, it runs to its end. Returns the numbers of the calls it entered.
QVector<long> restore_killed_at_call(const QString& zip, const QString& data_dir, int n, bool* finished)
{
    const pid_t pid = start_restore(zip, data_dir, true);
    *finished = false;
    QVector<long> calls;
    if (pid < 0 || !wait_for_self_stop(pid, true))
        return {-1};
    bool in_call = false;
    int sig = 0; // the SIGSTOP is swallowed
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(intptr_t(sig))) != 0)
            return {-1};
        sig = 0;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return {-1};
        if (WIFEXITED(status)) {
            *finished = WEXITSTATUS(status) == 0;
            return calls;
        }
        if (WIFSIGNALED(status))
            return calls;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            sig = WSTOPSIG(status);
            continue;
        }
        in_call = !in_call;
        if (!in_call)
            continue;
        if (calls.size() == n) {
            ::kill(pid, SIGKILL);
            reap(pid);
            return calls;
        }
        struct __ptrace_syscall_info info {};
        const long got = ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
        calls << (got > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY ? long(info.entry.nr) : -1L);
    }
}

struct Fixture {
    Tree old_tree;
    Tree new_tree;
    QStringList old_names;
    QStringList new_names;
};

QStringList supplier_names(const QString& workdir)
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(workdir);
    QStringList names;
    {
        SupplierService service;
        for (const SupplierRecord& s : service.list_suppliers())
            names << s.text_or_empty(QStringLiteral("name"));
    }
    QDir::setCurrent(previous);
    return names;
}

// A data folder as the program leaves it: database, documents, settings.
void make_data(const QString& workdir, const QStringList& suppliers, const QByteArray& document)
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(workdir);
    {
        SupplierService service;
        service.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
        for (const QString& name : suppliers)
            service.create_supplier(name);
        const QString source = write_file(QStringLiteral("quelle/preise.pdf"), document);
        service.upload_file(1, QStringLiteral("preisliste_einkauf"), source, QStringLiteral("2025-01-01"),
                            QStringLiteral("admin"), QStringLiteral("Standard"));
        service.upload_file(1, QStringLiteral("allgemein"), write_file(QStringLiteral("quelle/leer.txt"), ""));
    }
    write_file(QStringLiteral("data/settings.json"), "{\n  \"theme\": \"light\"\n}");
    QDir().mkpath(QStringLiteral("data/leer"));
    QDir::setCurrent(previous);
}

} // namespace

class TestRestoreInterrupted : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkdir> work_;
    Fixture fx_;

    // Puts the old data back for the next run; hidden left-overs stay.
    bool reset_data()
    {
        return QDir(QStringLiteral("data")).removeRecursively() && copy_tree(QStringLiteral("alt/data"), QStringLiteral("data"));
    }

    // After a kill: exactly one of the two states, nothing else beside it, and a start that works.
    void check_state(const QString& what)
    {
        const Tree now = snapshot(QStringLiteral("data"));
        const bool is_old = now == fx_.old_tree;
        const bool is_new = now == fx_.new_tree;
        QVERIFY2(is_old || is_new, qPrintable(what + QStringLiteral(": data is neither old nor new: ")
                                              + QStringList(now.keys()).join(QLatin1Char(' '))));
        for (const QString& name : names_in(work_->path()))
            QVERIFY2(name == QLatin1String("data") || name == QLatin1String("alt") || name == QLatin1String("neu")
                         || name == QLatin1String("neu.zip") || name.startsWith(QLatin1String(".data-restore-")),
                     qPrintable(what + QStringLiteral(": unexpected ") + name));
        QCOMPARE(supplier_names(work_->path()), is_old ? fx_.old_names : fx_.new_names);
    }

private slots:
    void initTestCase()
    {
        work_ = std::make_unique<TempWorkdir>();
        QDir().mkpath(QStringLiteral("alt"));
        QDir().mkpath(QStringLiteral("neu"));
        make_data(work_->file(QStringLiteral("alt")), {QStringLiteral("Alt AG")}, noise(64 * 1024));
        make_data(work_->file(QStringLiteral("neu")), {QStringLiteral("Neu GmbH"), QStringLiteral("Zweite KG")},
                  noise(2 * 1024 * 1024, 7));
        write_file(QStringLiteral("neu/data/suppliers/nur_neu.txt"), "neu");
        DataBackup::backup(QStringLiteral("neu/data"), QStringLiteral("neu.zip"));
        fx_.old_tree = snapshot(QStringLiteral("alt/data"));
        fx_.new_tree = snapshot(QStringLiteral("neu/data"));
        fx_.old_names = supplier_names(work_->file(QStringLiteral("alt")));
        fx_.new_names = supplier_names(work_->file(QStringLiteral("neu")));
        QVERIFY(fx_.old_tree != fx_.new_tree);
        QCOMPARE(fx_.new_names.size(), 3);
        QVERIFY(reset_data());
    }

    void cleanupTestCase() { work_.reset(); }

    void killed_after_a_delay()
    {
        // How long a whole restore takes once the child has been let go.
        QVector<qint64> durations;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(reset_data());
            const pid_t pid = start_restore(QStringLiteral("neu.zip"), QStringLiteral("data"), false);
            QVERIFY(wait_for_self_stop(pid, false));
            QElapsedTimer timer;
            timer.start();
            ::kill(pid, SIGCONT);
            QCOMPARE(reap(pid), 0);
            durations << timer.nsecsElapsed() / 1000;
            QCOMPARE(snapshot(QStringLiteral("data")), fx_.new_tree);
        }
        std::sort(durations.begin(), durations.end());
        const qint64 whole = std::max<qint64>(durations[1], 1000);

        // 40 delays from nothing to a fifth past the usual end.
        int old_seen = 0;
        int new_seen = 0;
        for (int k = 0; k < 40; ++k) {
            QVERIFY(reset_data());
            const qint64 delay = whole * k * 6 / 5 / 39;
            const pid_t pid = start_restore(QStringLiteral("neu.zip"), QStringLiteral("data"), false);
            QVERIFY(wait_for_self_stop(pid, false));
            ::kill(pid, SIGCONT);
            sleep_us(delay);
            ::kill(pid, SIGKILL);
            reap(pid);
            check_state(QStringLiteral("after %1 us").arg(delay));
            if (QTest::currentTestFailed())
                return;
            (snapshot(QStringLiteral("data")) == fx_.old_tree ? old_seen : new_seen)++;
        }
        qInfo("restore takes %lld us; kills left the old data %d times, the new %d times", whole, old_seen, new_seen);
        QVERIFY(old_seen > 0);
    }

    void killed_at_each_system_call()
    {
        QVERIFY(reset_data());
        bool finished = false;
        const QVector<long> calls =
            restore_killed_at_call(QStringLiteral("neu.zip"), QStringLiteral("data"), INT_MAX, &finished);
        if (calls == QVector<long>{-1})
            QSKIP("this system does not let a process trace its child");
        QVERIFY(finished);
        QCOMPARE(snapshot(QStringLiteral("data")), fx_.new_tree);

        // Before every call that may write, rename or remove; the states
        // between them are the same as before the next such call.
        int kills = 0;
        for (int n = 0; n <= calls.size(); ++n) {
            if (n < calls.size() && only_reads(calls[n]))
                continue;
            QVERIFY(reset_data());
            restore_killed_at_call(QStringLiteral("neu.zip"), QStringLiteral("data"), n, &finished);
            check_state(QStringLiteral("killed at system call %1 of %2").arg(n).arg(calls.size()));
            if (QTest::currentTestFailed())
                return;
            ++kills;
        }
        qInfo("restore makes %d system calls; killed before each of the %d that may change something",
              int(calls.size()), kills);
    }

    void next_restore_works_beside_left_overs()
    {
        // Left-overs of killed restores may lie beside the data folder.
        QVERIFY(reset_data());
        QDir().mkpath(QStringLiteral(".data-restore-abc123/data/suppliers"));
        write_file(QStringLiteral(".data-restore-abc123/data/app.db"), "halb");
        const QStringList beside = names_in(work_->path());

        DataBackup::restore(QStringLiteral("neu.zip"), QStringLiteral("data"));

        QCOMPARE(snapshot(QStringLiteral("data")), fx_.new_tree);
        QCOMPARE(names_in(work_->path()), beside);
        QCOMPARE(supplier_names(work_->path()), fx_.new_names);
    }
};

QTEST_GUILESS_MAIN(TestRestoreInterrupted)
#include "test_restore_interrupted.moc"

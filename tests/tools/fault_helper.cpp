// Runs one operation of the core in a process of its own, so that tests can
// kill it part-way or run it with a file-size limit (a full disk without one).
//
//   lr_fault_helper [--fsize BYTES] [--stop] COMMAND ARGS...
//     restore ZIP DATA_DIR
//     backup DATA_DIR ZIP
//     upload WORKDIR SOURCE           admin uploads SOURCE for supplier 1
//     supplier WORKDIR NOTES_BYTES    admin creates a supplier with notes of that size
//     settings PATH VALUE_BYTES       saves {"theme": "dark", "blob": <that many bytes>}
//
// --stop stops the process with SIGSTOP right before the operation, after
// everything else is loaded: the parent times or traces exactly the operation.
// Prints "ok" or "error <kind>: <message>" and exits with 0 or 1.
#include "config.h"
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "services/SupplierService.h"
#include "workspace/DataBackup.h"
#include "workspace/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: lr_fault_helper [--fsize BYTES] [--stop] restore|backup|upload|supplier|settings ...\n");
    return 2;
}

void report(const char* kind, const char* message)
{
    std::printf("error %s: %s\n", kind, message);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int i = 1;
    long long fsize = -1;
    bool stop = false;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--fsize") == 0 && i + 1 < argc)
            fsize = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--stop") == 0)
            stop = true;
        else
            return usage();
    }
    if (argc - i < 3)
        return usage();
    const std::string command = argv[i];
    const QString a = QString::fromLocal8Bit(argv[i + 1]);
    const QString b = QString::fromLocal8Bit(argv[i + 2]);

    std::function<void()> operation;
    std::unique_ptr<SupplierService> service;
    if (command == "restore") {
        operation = [&] { DataBackup::restore(a, b); };
    } else if (command == "backup") {
        operation = [&] { DataBackup::backup(a, b); };
    } else if (command == "upload" || command == "supplier") {
        if (!QDir::setCurrent(a))
            return usage();
        service = std::make_unique<SupplierService>();
        if (!service->login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)))
            return usage();
        if (command == "upload")
            operation = [&] {
                service->upload_file(1, QStringLiteral("allgemein"), b, QStringLiteral("2025-01-01"),
                                     QStringLiteral("admin"), QStringLiteral("Voll"));
            };
        else
            operation = [&] { service->create_supplier(QStringLiteral("Gross"), {}, {}, {}, {}, {}, QString(b.toInt(), 'n')); };
    } else if (command == "settings") {
        operation = [&] {
            const nlohmann::ordered_json settings = {{"theme", "dark"}, {"blob", std::string(size_t(b.toLongLong()), 'b')}};
            if (!SettingsFile::save(a, settings))
                throw AppError(QStringLiteral("not saved"));
        };
    } else {
        return usage();
    }

    if (fsize >= 0) {
        // The write that crosses the limit fails with EFBIG instead of killing us.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = rlim_t(fsize);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return usage();
    }
    if (stop)
        ::raise(SIGSTOP);

    try {
        operation();
    } catch (const PermissionDenied& e) {
        report("PermissionDenied", e.what());
        return 1;
    } catch (const AppError& e) {
        report("AppError", e.what());
        return 1;
    } catch (const std::exception& e) {
        report("other", e.what());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

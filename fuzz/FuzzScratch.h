#pragma once

// A folder for the files a harness writes, on tmpfs when there is one.
// Removed at exit.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

#include <unistd.h>

struct FuzzScratch {
    QString folder;

    // The folder is named lr-fuzz-{name}-XXXXXX.
    explicit FuzzScratch(const char* name)
    {
        QByteArray base = ::access("/dev/shm", W_OK) == 0 ? QByteArray("/dev/shm") : qgetenv("TMPDIR");
        if (base.isEmpty())
            base = "/tmp";
        QByteArray path = base + "/lr-fuzz-" + name + "-XXXXXX";
        if (!::mkdtemp(path.data()))
            std::abort();
        folder = QFile::decodeName(path);
    }
    ~FuzzScratch() { QDir(folder).removeRecursively(); }
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;
};

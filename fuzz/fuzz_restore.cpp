// Any bytes as a backup archive, restored into root/data: nothing is ever
// written outside that folder, no link is created, nothing is left beside it,
// and a restore that fails leaves the old data exactly as it was.
#include "common/AppError.h"
#include "workspace/DataBackup.h"

#include <QFile>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path base;    // holds the archive and root, nothing else
    fs::path root;    // holds data, nothing else
    fs::path archive;
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

// On tmpfs when there is one: the restore syncs its file system every time.
Scratch make_scratch()
{
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    base += "/lr-fuzz-restore-XXXXXX";
    if (!::mkdtemp(base.data()))
        std::abort();
    // An entry that inflates without end meets this limit instead of filling the disk.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 16 << 20;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return {base, fs::path(base) / "root", fs::path(base) / "in.zip"};
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void write(const fs::path& path, const char* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, std::streamsize(size));
    if (!out)
        std::abort();
}

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Scratch s = make_scratch();
    const fs::path data_dir = s.root / "data";

    fs::remove_all(s.root);
    fs::create_directories(data_dir / "suppliers");
    write(data_dir / "app.db", "alt", 3);
    write(s.archive, reinterpret_cast<const char*>(data), size);

    bool failed = false;
    try {
        DataBackup::restore(QFile::decodeName(s.archive.c_str()), QFile::decodeName(data_dir.c_str()));
    } catch (const AppError&) {
        failed = true;
    }

    if (names_in(s.base) != std::set<std::string>{"in.zip", "root"})
        fail("something written beside the root");
    if (names_in(s.root) != std::set<std::string>{"data"})
        fail("something left beside the data folder");
    if (failed) {
        if (names_in(data_dir) != std::set<std::string>{"app.db", "suppliers"} || read(data_dir / "app.db") != "alt"
            || !fs::is_empty(data_dir / "suppliers"))
            fail("a failed restore changed the old data");
        return 0;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data_dir)) {
        const fs::file_status st = entry.symlink_status();
        if (fs::is_symlink(st) || !(fs::is_regular_file(st) || fs::is_directory(st)))
            fail("restored something other than files and folders: " + entry.path().string());
    }
    return 0;
}

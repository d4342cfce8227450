/*
 * Manages file descriptors and copies between them, turning errors into exceptions. copy_fd()
 * starts with copy_file_range and goes on with read() and write_all() where that is not supported.
 */
#include "common/Posix.h"

#include "common/AppError.h"
#include "common/SystemError.h"

#include <QByteArray>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

void UniqueFd::close_or_throw(const QString& shown)
{
    // Ownership is given up before closing, so that the destructor cannot close the same number a
    // second time after a failure.
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0)
        throw_system_error(errno, shown);
}

void write_all(int fd, const char* data, std::size_t length, const QString& shown)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw_system_error(errno, shown);
        // write() may take fewer bytes than asked, so the loop goes on with the rest.
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void copy_fd(int in, int out, const QString& source, const QString& target, const CopyProgress& progress)
{
    // Pieces small enough that progress and cancelling stay responsive.
    constexpr std::size_t piece = 8 << 20;
    qint64 copied = 0;
    const auto report = [&](qint64 n) {
        copied += n;
        // The piece is already written when this throws, so a cancelled copy leaves a partly
        // filled target to the caller.
        if (progress && !progress(copied))
            throw OperationCancelled();
    };
    // copy_file_range lets the kernel move the bytes; fall back to read/write
    // where the file systems do not support it.
    bool kernel_copy = true;
    while (kernel_copy) {
        // Null offsets make the kernel use and advance the descriptors' own positions, so the
        // fallback below continues exactly where this loop stopped.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, piece, 0);
        if (n == 0)
            return;
        if (n > 0) {
            report(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            kernel_copy = false;
            break;
        }
        const int err = errno;
        // One call both reads and writes, so the error number has to decide which file the message
        // names.
        throw_system_error(err, err == EISDIR || err == EIO ? source : target);
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), static_cast<std::size_t>(buffer.size()));
        if (n == 0)
            return;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw_system_error(errno, source);
        }
        write_all(out, buffer.constData(), static_cast<std::size_t>(n), target);
        report(n);
    }
}

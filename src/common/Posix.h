#pragma once

#include <QString>

#include <cstddef>
#include <functional>

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);
    // Closes now and reports what close() says: a late write error surfaces here.
    // Fails with the platform's message for `shown`.
    void close_or_throw(const QString& shown);

private:
    int fd_ = -1;
};

// Writes every byte, retrying after interruptions; fails with the platform's
// message for `shown`.
void write_all(int fd, const char* data, std::size_t length, const QString& shown);

// Called after each piece with the bytes copied so far; returning false stops
// the copy with OperationCancelled.
using CopyProgress = std::function<bool(qint64 copied)>;

// Copies everything from `in` to `out`. A read error names `source`, any other
// error `target`.
void copy_fd(int in, int out, const QString& source, const QString& target, const CopyProgress& progress = {});

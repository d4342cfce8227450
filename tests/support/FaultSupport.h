#pragma once

// Shared by the tests that break things on purpose: listings of whole folder
// trees, the helper process, and a writer of ZIP archives with any bytes in them.
#include "TestSupport.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include <zlib.h>

#include <algorithm>
#include <optional>

using Tree = QMap<QString, QByteArray>;

inline const QByteArray folder_mark = "<folder>";
inline const QByteArray link_mark = "<link>";

// Everything below root: folders end in "/", links are marked, files give their content.
inline Tree snapshot(const QString& root)
{
    Tree tree;
    const QString base = QDir(root).absolutePath();
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = info.absoluteFilePath().mid(base.size() + 1);
        // The search index is derived from the register and the documents; the
        // background indexer writes it whenever it has read a document.
        if (rel.startsWith(QLatin1String("suchindex.db")))
            continue;
        if (info.isSymLink())
            tree.insert(rel, link_mark);
        else if (info.isDir())
            tree.insert(rel + QLatin1Char('/'), folder_mark);
        else
            tree.insert(rel, comparable_content(rel, read_file(info.filePath())));
    }
    return tree;
}

namespace QTest {
template <>
inline char* toString(const Tree& tree)
{
    QStringList lines;
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it)
        lines << QStringLiteral("%1=%2").arg(it.key(), QString::fromUtf8(it.value().left(20).toPercentEncoding(" /<>")));
    return qstrdup(qPrintable(lines.join(QLatin1String(", "))));
}
} // namespace QTest

// Only the files of a snapshot: folders made before a failure may stay.
inline Tree files_only(const Tree& tree)
{
    Tree files;
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it)
        if (it.value() != folder_mark)
            files.insert(it.key(), it.value());
    return files;
}

// The names directly in a folder, hidden ones included, sorted.
inline QStringList names_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Copies a folder tree (files and folders only).
inline bool copy_tree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    const Tree tree = snapshot(from);
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it) {
        const QString target = QDir(to).filePath(it.key());
        if (it.value() == folder_mark) {
            if (!QDir().mkpath(target))
                return false;
        } else if (write_file(target, it.value()) != target || read_file(target) != it.value()) {
            return false;
        }
    }
    return true;
}

// Bytes that deflate cannot shrink.
inline QByteArray noise(int size, quint32 seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        bytes[i] = char(seed);
    }
    return bytes;
}

struct HelperResult {
    int exit_code = -1;
    QString output; // "ok" or "error <kind>: <message>"
};

#ifdef LR_FAULT_HELPER
// Runs lr_fault_helper in the given folder and waits for it.
inline HelperResult run_helper(const QStringList& args, const QString& workdir = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!workdir.isEmpty())
        process.setWorkingDirectory(workdir);
    process.start(QStringLiteral(LR_FAULT_HELPER), args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}
#endif

// One entry of a hand-made ZIP archive. The bytes go in as given: stored, or
// already deflated with crc and size of what they inflate to.
struct RawEntry {
    QByteArray name;
    QByteArray data;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 size = 0;
    quint32 external = 0; // Unix mode in the upper half
    quint16 flags = 0x0800; // names in UTF-8
};

inline RawEntry raw_file(const QByteArray& name, const QByteArray& content)
{
    RawEntry e;
    e.name = name;
    e.data = content;
    e.crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
    e.size = quint64(content.size());
    e.external = quint32(0100644) << 16;
    return e;
}

inline RawEntry raw_folder(const QByteArray& name)
{
    RawEntry e = raw_file(name, QByteArray());
    e.external = (quint32(040755) << 16) | 0x10;
    return e;
}

inline RawEntry raw_link(const QByteArray& name, const QByteArray& target)
{
    RawEntry e = raw_file(name, target);
    e.external = quint32(0120777) << 16;
    return e;
}

// An entry that inflates to `size` zero bytes from a deflate stream of a few kilobytes per megabyte.
inline RawEntry raw_zeros(const QByteArray& name, quint64 size)
{
    RawEntry e;
    e.name = name;
    e.method = 8;
    e.size = size;
    e.external = quint32(0100644) << 16;
    z_stream z {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const QByteArray chunk(1 << 20, '\0');
    QByteArray out(1 << 16, Qt::Uninitialized);
    uLong crc = crc32(0, nullptr, 0);
    quint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        const uInt n = uInt(std::min<quint64>(left, quint64(chunk.size())));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), n);
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
        z.avail_in = n;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            e.data.append(out.constData(), out.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    e.crc = quint32(crc);
    return e;
}

// The archive: local headers with data, the central directory, its end record.
// Sizes below 4 GiB only; `declared` replaces the uncompressed size in both headers.
inline QByteArray raw_zip(const QVector<RawEntry>& entries, std::optional<quint32> declared = std::nullopt)
{
    QByteArray out;
    QByteArray central;
    const auto u16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    const auto u32 = [&](QByteArray& b, quint32 v) {
        u16(b, v & 0xffff);
        u16(b, v >> 16);
    };
    const quint16 dos_time = 0, dos_date = (45 << 9) | (1 << 5) | 1; // 2025-01-01
    for (const RawEntry& e : entries) {
        const quint32 offset = quint32(out.size());
        const quint32 usize = declared.value_or(quint32(e.size));
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, e.flags);
        u16(out, e.method);
        u16(out, dos_time);
        u16(out, dos_date);
        u32(out, e.crc);
        u32(out, quint32(e.data.size()));
        u32(out, usize);
        u16(out, quint32(e.name.size()));
        u16(out, 0);
        out.append(e.name).append(e.data);

        u32(central, 0x02014b50);
        u16(central, 0x0314); // made by: Unix
        u16(central, 20);
        u16(central, e.flags);
        u16(central, e.method);
        u16(central, dos_time);
        u16(central, dos_date);
        u32(central, e.crc);
        u32(central, quint32(e.data.size()));
        u32(central, usize);
        u16(central, quint32(e.name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, e.external);
        u32(central, offset);
        central.append(e.name);
    }
    const quint32 central_offset = quint32(out.size());
    out.append(central);
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, quint32(entries.size()));
    u16(out, quint32(entries.size()));
    u32(out, quint32(central.size()));
    u32(out, central_offset);
    u16(out, 0);
    return out;
}

/*
 * Hashes a file piece by piece and reports progress after each one.
 */
#include "common/FileChecksum.h"

#include <QCryptographicHash>
#include <QFile>

QString sha256_hex_of_file(const QString& path, const Progress& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Pieces, so that a large document never sits in memory whole.
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    const qint64 total = file.size();
    qint64 done = 0;
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        // A read error midway discards the partial hash, which would look like a valid checksum.
        if (n < 0)
            return QString();
        // An empty file stops here at once and yields the hash of no bytes.
        if (n == 0)
            break;
        hash.addData(chunk.constData(), int(n));
        done += n;
        progress.step(done, total);
    }
    return QString::fromLatin1(hash.result().toHex());
}

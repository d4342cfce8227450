// The start of a text or CSV file as the preview reads it: cut at a byte
// limit, read as text, split into rows. Never a crash; the cut drops at most one
// unfinished UTF-8 sequence and nothing else; the rows keep to their limits.
#include "content/DocumentPreview.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the row limit, so that cut tables are reached too,
    // and how the bytes are read: UTF-8 or Windows-1252 (near enough as Latin-1).
    const int max_rows = 1 + data[0] % 16;
    const bool utf8 = data[0] & 0x80;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));

    const QByteArray kept = DocumentPreview::without_partial_utf8(bytes);
    if (!bytes.startsWith(kept) || bytes.size() - kept.size() > 3) {
        std::fprintf(stderr, "cut %d of %d bytes\n", int(bytes.size() - kept.size()), int(bytes.size()));
        std::abort();
    }
    bool cut = false;
    const QVector<QStringList> rows = DocumentPreview::parse_csv(utf8 ? QString::fromUtf8(kept) : QString::fromLatin1(kept), max_rows, &cut);
    if (rows.size() > max_rows) {
        std::fprintf(stderr, "%d rows for a limit of %d\n", int(rows.size()), max_rows);
        std::abort();
    }
    for (const QStringList& row : rows)
        if (row.isEmpty() || row.size() > DocumentPreview::max_table_columns) {
            std::fprintf(stderr, "a row of %d fields\n", int(row.size()));
            std::abort();
        }
    return 0;
}

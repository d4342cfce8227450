#pragma once

// Shared by the readers of office files (text and table rows): the archive,
// each XML part inflated in chunks straight into the XML reader. The sizes an
// archive declares are never trusted; a part that inflates beyond the limit
// stops the reading.
#include "common/LibZip.h"
#include "content/TextExtraction.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <functional>
#include <utility>
#include <vector>

namespace content {

QString damaged_reason();   // "Beschädigtes Dokument"
QString too_large_reason(); // "Entpackt zu groß"

enum class PartStatus { Ok, Missing, Damaged, TooLarge, Full };

struct Archive {
    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive()
    {
        if (za)
            libzip().zip_discard(za);
    }
    zip_t* za = nullptr;
};

// Opens an office archive from its bytes or its file; on failure `reason`
// says why (damaged, encrypted, empty, too many entries) and false is returned.
// `entries` is the number of entries it lists.
bool open_archive(const QByteArray& zip_bytes, const ExtractionLimits& limits, Archive& archive, zip_int64_t& entries,
                  QString& reason);
bool open_archive(const QString& path, const ExtractionLimits& limits, Archive& archive, zip_int64_t& entries,
                  QString& reason);

// What one part's reader does with the XML: called for every token while
// the part streams in; returns false to stop (text full).
using TokenHandler = std::function<bool(QXmlStreamReader&)>;

class PartReader {
public:
    PartReader(zip_t* za, const ExtractionLimits& limits) : za_(za), limits_(limits) {}
    PartStatus read(const char* name, const TokenHandler& handle);
    bool has(const char* name) const;

private:
    zip_t* za_;
    const ExtractionLimits& limits_;
    qint64 total_inflated_ = 0;
};

inline bool is_start(const QXmlStreamReader& xml, QLatin1String name)
{
    return xml.tokenType() == QXmlStreamReader::StartElement && xml.name() == name;
}

inline bool is_end(const QXmlStreamReader& xml, QLatin1String name)
{
    return xml.tokenType() == QXmlStreamReader::EndElement && xml.name() == name;
}

inline bool is_text(const QXmlStreamReader& xml)
{
    return xml.tokenType() == QXmlStreamReader::Characters;
}

// xl/sharedStrings.xml: <si> holds <t> directly or in rich-text runs <r>;
// phonetic hints <rPh> are not part of the text. `cut` once the strings
// together pass max_chars; those after it are left out.
PartStatus read_shared_strings(PartReader& reader, qint64 max_chars, std::vector<QString>& strings, bool& cut);

// The worksheets by their number: xl/worksheets/sheet1.xml, sheet2.xml, ...
std::vector<std::pair<int, QByteArray>> worksheet_names(zip_t* za, zip_int64_t entries);

} // namespace content

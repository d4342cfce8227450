#pragma once

// Tables from outside (price lists, lists to import) as rows of cells, from
// CSV, XLSX and ODS. Bounded like the text readers: a hostile file gives
// fewer rows and a reason, never a crash, a hang or all of the memory.
// May run on several threads at once.
#include "content/TextExtraction.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

struct TableRows {
    // Cells as displayed text; formula cells give their cached value,
    // merged and covered cells are empty. Numbers come as the file stores
    // them ("1234.5"), dates as "dd.MM.yyyy". Empty cells at a row's end and
    // empty rows at the table's end are left out; empty rows in between stay,
    // so a row's index is its line in the file (CSV) or sheet, counted from 0.
    QVector<QStringList> rows;
    QString sheet;   // the sheet read (xlsx/ods: the one with the most rows); empty for CSV
    QString skipped; // why nothing or not everything was read; empty when all went well
};

// By suffix: csv/txt (encoding as decode_text; separator ; , or tab detected,
// or given by a first line "sep=;"; quotes per RFC 4180), xlsx, ods.
TableRows read_table_rows(const QString& path, const ExtractionLimits& limits = {});
TableRows read_table_rows(const QByteArray& bytes, const QString& suffix, const ExtractionLimits& limits = {});

// An amount in German or English writing: "1.234,56", "1234.56", "1,234.56",
// "12,5", "12,-", "EUR 3,20", "3,20 €", "-4,00", "4,00-". A single separator
// is the decimal one (so "1.234" is 1.234, as spreadsheets store numbers).
// Nothing that is not clearly one number ("ca. 5", "auf Anfrage", "5-10",
// "") gives a value.
std::optional<double> parse_amount(const QString& text);

#pragma once

#include "db/Record.h"

#include <QDate>
#include <QString>
#include <QVector>
#include <nlohmann/json.hpp>
#include <optional>

class SupplierService;

// A current document whose "Gültig bis" lies within the warning days or has passed.
struct ExpiringDocument {
    FileRecord record;
    QString supplier_name;
    QDate gueltig_bis;
    // Days from today to the last valid day; negative once it has passed.
    int days_left = 0;
};

// The warning of documents that run out, as kept in settings.json.
struct ExpirySettings {
    static constexpr int kDefaultDays = 30;
    static constexpr int kMaxDays = 3650;

    int days = kDefaultDays;     // "expiry_days"
    bool check_at_start = true;  // "expiry_check_at_start"
    QString last_shown;          // "expiry_last_shown": the day ("yyyy-MM-dd") the start box was shown

    // Anything missing or malformed keeps its default.
    static ExpirySettings from_settings(const nlohmann::ordered_json& settings);
    // Writes the three keys, leaving the others as they are.
    void to_settings(nlohmann::ordered_json& settings) const;
    // The start box is due: switched on and not yet shown on `today`.
    bool due_at_start(const QDate& today) const;
};

namespace Expiry {

enum class State { None, Expiring, Expired };

// The refusal of an end before the start, as the user reads it.
QString range_refusal();
// The end to store: no value for none or blank text; AppError for text that
// is no date "yyyy-MM-dd" and for an end before `gueltig_ab`.
OptText checked_end(const OptText& gueltig_ab, const OptText& gueltig_bis);

// Where a document stands on `today` with `days` of warning; None without a readable end.
State state_of(const FileRecord& file, const QDate& today, int days);
// "abgelaufen", "läuft heute ab", "läuft in 1 Tag ab", "läuft in N Tagen ab".
QString status_text(int days_left);

// The current documents (per supplier, type and label; a document without
// label stands for itself) whose end is at most `days` after `today` or has
// passed, soonest end first, then by supplier name.
QVector<ExpiringDocument> expiring(const QVector<SupplierRecord>& suppliers, const QVector<FileRecord>& files,
                                   const QDate& today, int days);
// The same for the whole register, read in one query per table.
QVector<ExpiringDocument> expiring(SupplierService& service, const QDate& today, int days);

} // namespace Expiry

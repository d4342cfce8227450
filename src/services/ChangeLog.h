#pragma once

#include "common/Progress.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class SupplierService;

// One entry of the hash-chained change log.
struct ChangeLogEntry {
    qint64 id = 0;
    QString changed_at, changed_by, kind, table_name;
    std::optional<qint64> record_id, supplier_id;
    std::optional<QString> field, old_value, new_value, note;
    QString prev_hash, hash;
};

// All optional, combined with AND.
struct ChangeLogFilter {
    QString from_date, to_date; // 'YYYY-MM-DD', inclusive, compared against changed_at
    QString person;             // exact changed_by
    std::optional<qint64> supplier_id;
    QString kind; // exact kind
};

struct ChangeLogCheck {
    bool ok = true;
    qint64 entries = 0;
    std::optional<qint64> first_broken_id;
    QString message;
};

// Stand-in until the log itself lands: an empty log.
class ChangeLog {
public:
    explicit ChangeLog(SupplierService& service);
    std::vector<ChangeLogEntry> entries(const ChangeLogFilter& filter) const;
    std::vector<ChangeLogEntry> supplier_entries(qint64 supplier_id) const;
    QStringList people() const;
    ChangeLogCheck verify(const Progress& progress = {}) const;
    void append_event(const QString& kind, std::optional<qint64> supplier_id, const QString& note);
    static QString kind_label(const QString& kind);

private:
    SupplierService& service_;
};

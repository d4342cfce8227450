#pragma once

#include "common/Progress.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class SupplierService;

// One entry of the change log, as stored.
struct ChangeLogEntry {
    qint64 id = 0;
    QString changed_at, changed_by, kind, table_name;
    std::optional<qint64> record_id, supplier_id;
    std::optional<QString> field, old_value, new_value, note;
    QString prev_hash, hash;
};

struct ChangeLogFilter {        // all optional, combined with AND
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

// The register's change log, in app.db or on the server: every insert,
// change and deletion of suppliers, contacts, files and accounts, and the
// events around the register, each chained to the one before by SHA-256.
class ChangeLog {
public:
    explicit ChangeLog(SupplierService& service); // works in both modes through the service's store
    std::vector<ChangeLogEntry> entries(const ChangeLogFilter& filter) const; // ordered by id
    std::vector<ChangeLogEntry> supplier_entries(qint64 supplier_id) const;   // newest first
    QStringList people() const;                                               // distinct changed_by, for the filter
    ChangeLogCheck verify(const Progress& progress = {}) const;               // walks the whole chain
    void append_event(const QString& kind, std::optional<qint64> supplier_id, const QString& note);
    // German: "Angelegt", "Geändert", "Gelöscht", "Wiederherstellung", "Übertragung", "Archivprüfung",
    // "Aufbewahrung abgelaufen", "Rechte"
    static QString kind_label(const QString& kind);

private:
    SupplierService& service_;
};

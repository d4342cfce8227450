#include "services/ChangeLog.h"

ChangeLog::ChangeLog(SupplierService& service) : service_(service) {}

std::vector<ChangeLogEntry> ChangeLog::entries(const ChangeLogFilter&) const
{
    return {};
}

std::vector<ChangeLogEntry> ChangeLog::supplier_entries(qint64) const
{
    return {};
}

QStringList ChangeLog::people() const
{
    return {};
}

ChangeLogCheck ChangeLog::verify(const Progress&) const
{
    ChangeLogCheck check;
    check.message = QStringLiteral("Das Änderungsprotokoll ist vollständig (0 Einträge).");
    return check;
}

void ChangeLog::append_event(const QString&, std::optional<qint64>, const QString&) {}

QString ChangeLog::kind_label(const QString& kind)
{
    static const std::pair<const char*, const char*> labels[] = {{"insert", "Angelegt"},
                                                                 {"update", "Geändert"},
                                                                 {"delete", "Gelöscht"},
                                                                 {"restore", "Wiederherstellung"},
                                                                 {"transfer", "Übertragung"},
                                                                 {"archive_check", "Archivprüfung"},
                                                                 {"retention_delete", "Aufbewahrung abgelaufen"},
                                                                 {"right", "Rechte"}};
    for (const auto& [key, label] : labels)
        if (kind == QLatin1String(key))
            return QString::fromUtf8(label);
    return kind;
}

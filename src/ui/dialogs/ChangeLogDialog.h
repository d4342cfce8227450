#pragma once

#include "services/ChangeLog.h"

#include <QDialog>
#include <QHash>
#include <QPair>
#include <QVector>

#include <functional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

// "Änderungsprotokoll": the whole register's log, filtered by period,
// person, supplier and kind, and its rows as a CSV file.
class ChangeLogDialog final : public QDialog {
    Q_OBJECT
public:
    using Query = std::function<std::vector<ChangeLogEntry>(const ChangeLogFilter& filter)>;

    // `suppliers`: id and name, in the order of the choice; `names` names the
    // suppliers of the log, deleted ones too.
    ChangeLogDialog(QWidget* parent, const QStringList& people, const QVector<QPair<qint64, QString>>& suppliers,
                    QHash<qint64, QString> names, Query query);

    ChangeLogFilter filter() const;
    // Reads the log again for the filter set now.
    void refresh();
    // "CSV exportieren…": the rows shown, after a file dialog.
    void export_csv();

    QDateEdit* from_edit = nullptr;
    QDateEdit* to_edit = nullptr;
    QComboBox* person_combo = nullptr;
    QComboBox* supplier_combo = nullptr;
    QComboBox* kind_combo = nullptr;
    QTableWidget* log_table = nullptr;
    QLabel* summary_label = nullptr;
    QPushButton* export_button = nullptr;

private:
    QHash<qint64, QString> names_;
    Query query_;
    std::vector<ChangeLogEntry> entries_;
};

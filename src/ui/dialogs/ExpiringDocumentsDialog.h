#pragma once

#include "services/Expiry.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTableWidget;

// The current documents that run out within the warning days or have run out;
// a double-click closes it with that supplier chosen.
class ExpiringDocumentsDialog final : public QDialog {
    Q_OBJECT
public:
    using Compute = std::function<QVector<ExpiringDocument>(int days)>;

    ExpiringDocumentsDialog(QWidget* parent, int days, bool check_at_start, Compute compute);

    int days() const;
    bool check_at_start() const;
    // Fills the table anew for the days in the spin box.
    void refresh();
    // Takes the supplier of a row and closes the dialog with Accepted.
    void choose_row(int row);

    // The rows of a table of such documents, as this dialog and the price-list review show them.
    static void fill_table(QTableWidget* table, const QVector<ExpiringDocument>& documents);
    static QStringList headers();

    QLabel* summary_label = nullptr;
    QSpinBox* days_spin = nullptr;
    QTableWidget* documents_table = nullptr;
    QCheckBox* start_check_box = nullptr;
    std::optional<qint64> chosen_supplier_id;

private:
    Compute compute_;
    QVector<ExpiringDocument> documents_;
};

#pragma once

#include "services/PriceReview.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QSpinBox;
class QTableWidget;

// Lists the current price lists that are due for review; a double-click
// closes it with that supplier chosen.
class PriceReviewDialog final : public QDialog {
    Q_OBJECT
public:
    using Compute = std::function<QVector<ReviewEntry>(int months)>;

    PriceReviewDialog(QWidget* parent, int months, Compute compute);

    int months() const;
    // Fills the table anew for the months in the spin box.
    void refresh();
    // Takes the supplier of a row and closes the dialog with Accepted.
    void choose_row(int row);

    QLabel* summary_label = nullptr;
    QSpinBox* months_spin = nullptr;
    QTableWidget* review_table = nullptr;
    std::optional<qint64> chosen_supplier_id;

private:
    Compute compute_;
    QVector<ReviewEntry> entries_;
};

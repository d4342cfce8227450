#pragma once

#include "services/PriceList.h"

#include <QDialog>
#include <QStringList>
#include <QVector>

class QComboBox;
class QLabel;
class QTableWidget;

// Asks which columns of a price list hold article number, price and the
// rest, where their headers do not say it clearly. The answer is kept for
// the supplier and label, so it is asked once.
class PriceColumnsDialog final : public QDialog {
    Q_OBJECT
public:
    // `rows`: the list's first rows, shown as a sample; `guess`: preselected.
    PriceColumnsDialog(QWidget* parent, const QString& supplier, const QString& label, const QVector<QStringList>& rows,
                       const PriceColumnGuess& guess);

    PriceColumns columns() const;

    QLabel* question_label = nullptr;
    QTableWidget* sample_table = nullptr;
    QComboBox* header_combo = nullptr;
    QComboBox* article_combo = nullptr;
    QComboBox* name_combo = nullptr;
    QComboBox* price_combo = nullptr;
    QComboBox* unit_combo = nullptr;
    QComboBox* per_combo = nullptr;

    void accept() override;

private:
    double per_fixed_ = 1;
};

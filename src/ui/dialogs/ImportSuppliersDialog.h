#pragma once

#include "services/SupplierImport.h"

#include <QDialog>
#include <QVector>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// Which column of the file feeds which field, and what every row would do:
// the import runs only after the user has seen this preview.
class ImportSuppliersDialog final : public QDialog {
    Q_OBJECT
public:
    using Planner = std::function<SupplierImport::Plan(const QVector<SupplierImport::Field>& mapping)>;

    // `header`: the file's header cells; `mapping`: the guess to start with.
    ImportSuppliersDialog(QWidget* parent, const QString& file_name, const QStringList& header,
                          const QVector<SupplierImport::Field>& mapping, Planner planner);

    QVector<SupplierImport::Field> mapping() const;
    const SupplierImport::Plan& plan() const { return plan_; }
    // Sets the field of one column (as a choice in its combo box would) and plans again.
    void set_field(int column, SupplierImport::Field field);
    void refresh();

    QTableWidget* mapping_table = nullptr;
    QTableWidget* preview_table = nullptr;
    QLabel* summary_label = nullptr;
    QPushButton* import_button = nullptr;

private:
    QComboBox* combo(int column) const;
    Planner planner_;
    SupplierImport::Plan plan_;
};

#pragma once

#include <QDate>
#include <QDialog>

class QDateEdit;

// "Prüferpaket exportieren": the period whose documents and log go into the package.
class AuditorExportDialog final : public QDialog {
    Q_OBJECT
public:
    struct Values {
        QDate from;
        QDate to;
    };

    explicit AuditorExportDialog(QWidget* parent = nullptr);

    Values values() const;
    void set_values(const Values& values);

    QDateEdit* from_edit = nullptr;
    QDateEdit* to_edit = nullptr;

public slots:
    // A period that ends before it begins is refused with a box; the dialog stays.
    void accept() override;
};

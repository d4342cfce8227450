#pragma once

#include "ui/dialogs/DialogParts.h"

#include <QDialog>
#include <QString>
#include <optional>

class QDialogButtonBox;
class QLineEdit;

// A supplier's master data, empty for a new supplier or pre-filled for an edit.
class SupplierDialog final : public QDialog {
    Q_OBJECT
public:
    using Mode = DialogParts::Mode;

    // Trimmed; an optional field left empty is no value.
    struct Values {
        QString name;
        std::optional<QString> nummer;
        std::optional<QString> adresse;
        std::optional<QString> stadt;
        std::optional<QString> land;
        std::optional<QString> steuernr;
        std::optional<QString> website;
    };

    explicit SupplierDialog(Mode mode, QWidget* parent = nullptr);

    Values values() const;
    // No value gives an empty field.
    void set_values(const Values& values);

    QLineEdit* name_edit = nullptr;
    QLineEdit* nummer_edit = nullptr;
    QLineEdit* adresse_edit = nullptr;
    QLineEdit* stadt_edit = nullptr;
    QLineEdit* land_edit = nullptr;
    QLineEdit* steuernr_edit = nullptr;
    QLineEdit* website_edit = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

/*
 * Edits a RetentionPolicy: one switch and one number of years per document type. The constructor
 * makes a spin box for each entry of document_types() and files it under the type's key, and
 * policy() collects them by the same keys. The policy passed in is left alone; the caller takes
 * the new one from policy() once the dialog is accepted.
 */
#include "ui/dialogs/RetentionDialog.h"

#include "common/DocumentTypes.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

RetentionDialog::RetentionDialog(QWidget* parent, const RetentionPolicy& policy) : QDialog(parent)
{
    setObjectName(QStringLiteral("retention_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Aufbewahrung"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    enabled_check = new QCheckBox(QStringLiteral("Aufbewahrung einschalten"), this);
    enabled_check->setObjectName(QStringLiteral("enabled_check"));
    enabled_check->setChecked(policy.enabled);
    layout->addWidget(enabled_check);

    auto* hint = new QLabel(QStringLiteral("Ein Dokument wird bis zum 31.12. des Jahres seines Gültigkeitsdatums "
                                           "(ohne Datum: des Hochladens) plus die Jahre seines Typs aufbewahrt "
                                           "und kann bis dahin nicht gelöscht werden."),
                            this);
    hint->setObjectName(QStringLiteral("hint_label"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* form = new QFormLayout();
    // The rows follow document_types(), so a type added there gets its row and its entry in the
    // result without a change here.
    for (const DocumentType& type : document_types()) {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(QStringLiteral("years_spin_") + type.key);
        // The range comes before the value, because a spin box starts with 0 to 99 and setValue()
        // cuts to the range in force.
        spin->setRange(0, RetentionPolicy::kMaxYears);
        spin->setSuffix(QStringLiteral(" Jahre"));
        spin->setValue(policy.years_for(type.key));
        form->addRow(type.display_name, spin);
        // The map does not own the spin boxes; the dialog is their parent and deletes them.
        years_spins.insert(type.key, spin);
    }
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Speichern"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

RetentionPolicy RetentionDialog::policy() const
{
    // Starts from a new policy, so years the old one held for keys outside document_types() are
    // not carried over. A type set to 0 years is still written as an entry.
    RetentionPolicy policy;
    policy.enabled = enabled_check->isChecked();
    for (auto it = years_spins.constBegin(); it != years_spins.constEnd(); ++it)
        policy.years.insert(it.key(), it.value()->value());
    return policy;
}

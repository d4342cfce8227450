/*
 * Moves a supplier's data between a form and a Values struct. set_values() fills the line edits
 * and values() reads them back; without a call to set_values() the form starts empty. The two
 * mirror each other field by field, so a new field needs a line in both as well as a row in the
 * constructor.
 */
#include "ui/dialogs/SupplierDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

SupplierDialog::SupplierDialog(Mode mode, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("supplier_dialog"));
    // The mode changes nothing but the title; pre-filling for an edit is left to the caller,
    // through set_values().
    setWindowTitle(mode == Mode::Edit ? QStringLiteral("Lieferant bearbeiten") : QStringLiteral("Lieferant anlegen"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout(this);
    // Qt's tab order follows the order of creation by default, so the rows are created in the
    // order they are shown.
    name_edit = DialogParts::add_line(form, this, QStringLiteral("Name*"), QStringLiteral("name_edit"));
    nummer_edit = DialogParts::add_line(form, this, QStringLiteral("Kundennummer"), QStringLiteral("nummer_edit"));
    adresse_edit = DialogParts::add_line(form, this, QStringLiteral("Adresse"), QStringLiteral("adresse_edit"));
    stadt_edit = DialogParts::add_line(form, this, QStringLiteral("Stadt"), QStringLiteral("stadt_edit"));
    land_edit = DialogParts::add_line(form, this, QStringLiteral("Land"), QStringLiteral("land_edit"));
    steuernr_edit = DialogParts::add_line(form, this, QStringLiteral("Steuernr."), QStringLiteral("steuernr_edit"));
    website_edit = DialogParts::add_line(form, this, QStringLiteral("Webseite"), QStringLiteral("website_edit"));
    buttons = DialogParts::add_buttons(form, this);
    resize(520, 0);
}

SupplierDialog::Values SupplierDialog::values() const
{
    Values v;
    // The name is a plain string: left blank, it comes back as an empty string and not as no
    // value.
    v.name = name_edit->text().trimmed();
    v.nummer = DialogParts::optional_text(nummer_edit->text());
    v.adresse = DialogParts::optional_text(adresse_edit->text());
    v.stadt = DialogParts::optional_text(stadt_edit->text());
    v.land = DialogParts::optional_text(land_edit->text());
    v.steuernr = DialogParts::optional_text(steuernr_edit->text());
    v.website = DialogParts::optional_text(website_edit->text());
    return v;
}

void SupplierDialog::set_values(const Values& values)
{
    name_edit->setText(values.name);
    // No value and an empty string look the same in the field, so after a round trip both come
    // back from values() as no value.
    nummer_edit->setText(values.nummer.value_or(QString()));
    adresse_edit->setText(values.adresse.value_or(QString()));
    stadt_edit->setText(values.stadt.value_or(QString()));
    land_edit->setText(values.land.value_or(QString()));
    steuernr_edit->setText(values.steuernr.value_or(QString()));
    website_edit->setText(values.website.value_or(QString()));
}

/*
 * Holds the user list window and the form for a single person. The list window changes no account
 * itself: its buttons pass the click on to the matching *_requested member, and set_people()
 * brings in the new list afterwards. people_ and the table rows share one index, through which
 * selected_person() finds the record, and update_buttons() derives the button states from it.
 * PersonDialog serves adding, changing the right and resetting the password with one set of
 * widgets, and hides those a mode does not need.
 */
#include "ui/dialogs/ManageUsersDialog.h"

#include "ui/dialogs/DialogParts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Push buttons in a QDialog are auto-default unless told otherwise; switching that off keeps Enter
// from pressing one of these actions.
QPushButton* make_button(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

} // namespace

ManageUsersDialog::ManageUsersDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("manage_users_dialog"));
    setWindowTitle(QStringLiteral("Benutzer verwalten"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);

    people_table = new QTableWidget(0, 3, this);
    people_table->setObjectName(QStringLiteral("people_table"));
    people_table->setHorizontalHeaderLabels(
        {QStringLiteral("Anmeldename"), QStringLiteral("Recht"), QStringLiteral("Gesperrt")});
    people_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    people_table->setSelectionMode(QAbstractItemView::SingleSelection);
    people_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    people_table->verticalHeader()->setVisible(false);
    people_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(people_table);

    auto* row = new QHBoxLayout;
    add_button = make_button(QStringLiteral("Hinzufügen…"), QStringLiteral("add_button"), this);
    right_button = make_button(QStringLiteral("Recht ändern…"), QStringLiteral("right_button"), this);
    password_button = make_button(QStringLiteral("Passwort zurücksetzen…"), QStringLiteral("password_button"), this);
    lock_button = make_button(QStringLiteral("Sperren"), QStringLiteral("lock_button"), this);
    for (QPushButton* button : {add_button, right_button, password_button, lock_button})
        row->addWidget(button);
    layout->addLayout(row);

    buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add_button, &QPushButton::clicked, this, &ManageUsersDialog::add_requested);
    connect(right_button, &QPushButton::clicked, this, &ManageUsersDialog::right_requested);
    connect(password_button, &QPushButton::clicked, this, &ManageUsersDialog::password_requested);
    connect(lock_button, &QPushButton::clicked, this, &ManageUsersDialog::lock_requested);
    // Connected to the selection instead of to clicks, so moving through the rows by keyboard
    // updates the buttons as well.
    connect(people_table, &QTableWidget::itemSelectionChanged, this, &ManageUsersDialog::update_buttons);
    // Nothing is selected yet, so this disables the three buttons that need a person.
    update_buttons();
    resize(560, 360);
}

// Translates the stored code for display only. An unknown code is shown as it is, so it stays
// visible in the table.
QString ManageUsersDialog::right_label(const QString& recht)
{
    if (recht == QLatin1String("admin"))
        return QStringLiteral("Admin");
    if (recht == QLatin1String("schreiben"))
        return QStringLiteral("Schreiben");
    if (recht == QLatin1String("lesen"))
        return QStringLiteral("Lesen");
    return recht;
}

void ManageUsersDialog::set_people(const QVector<ServerPerson>& people)
{
    // The same person stays selected when the list comes again after a change.
    const std::optional<ServerPerson> before = selected_person();
    // Replaced only after the old selection was read, because selected_person() looks the row up
    // in people_.
    people_ = people;
    people_table->setRowCount(people.size());
    for (int i = 0; i < people.size(); ++i) {
        const ServerPerson& p = people.at(i);
        people_table->setItem(i, 0, new QTableWidgetItem(p.login));
        people_table->setItem(i, 1, new QTableWidgetItem(right_label(p.recht)));
        people_table->setItem(i, 2, new QTableWidgetItem(p.gesperrt ? QStringLiteral("ja") : QStringLiteral("nein")));
    }
    // The selection belongs to a row number, and after the update that row may hold someone else.
    people_table->clearSelection();
    // Finds the person by login. If "b" was in row 1 and "a" before it is gone, row 0 gets
    // selected; if "b" is gone too, nothing is selected.
    for (int i = 0; before && i < people.size(); ++i)
        if (people.at(i).login == before->login)
            people_table->selectRow(i);
    // Called directly because a selection signal is not certain here, for example when nobody was
    // selected before or after.
    update_buttons();
}

// Returns a copy, which stays valid when set_people() replaces the list.
std::optional<ServerPerson> ManageUsersDialog::selected_person() const
{
    const QList<QTableWidgetItem*> items = people_table->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    // Whole rows are selected, so all selected items lie in the same row and the first one is
    // enough.
    const int row = items.first()->row();
    // While set_people() runs, people_ can already be shorter than the table, and a selection
    // signal in that moment must not read past its end.
    if (row < 0 || row >= people_.size())
        return std::nullopt;
    return people_.at(row);
}

void ManageUsersDialog::update_buttons()
{
    const std::optional<ServerPerson> person = selected_person();
    // add_button is left out because adding needs no selected person.
    for (QPushButton* button : {right_button, password_button, lock_button})
        button->setEnabled(person.has_value());
    // One button serves both directions; its text names what a click would do to the selected
    // person. Without a selection it falls back to "Sperren".
    lock_button->setText(person && person->gesperrt ? QStringLiteral("Entsperren") : QStringLiteral("Sperren"));
}

// All input widgets are created in every mode, so values() can read them without null checks.
PersonDialog::PersonDialog(Mode mode, const ServerPerson& person, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("person_dialog"));
    setWindowTitle(mode == Mode::Add     ? QStringLiteral("Benutzer hinzufügen")
                   : mode == Mode::Right ? QStringLiteral("Recht ändern")
                                         : QStringLiteral("Passwort zurücksetzen"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout(this);
    login_edit = DialogParts::add_line(form, this, QStringLiteral("Anmeldename"), QStringLiteral("login_edit"));
    login_edit->setText(person.login);
    // Outside Add the login tells which existing person is meant, so it is shown but cannot be
    // changed.
    login_edit->setReadOnly(mode != Mode::Add);

    right_combo = new QComboBox(this);
    right_combo->setObjectName(QStringLiteral("right_combo"));
    // The visible text is the German label, the item data the raw code that values() returns.
    for (const char* recht : {"lesen", "schreiben", "admin"})
        right_combo->addItem(ManageUsersDialog::right_label(QLatin1String(recht)), QString::fromLatin1(recht));
    // An empty right preselects "lesen". A code not in the list gives -1 and falls back to index
    // 0, which is also "lesen", the first entry.
    const int current = right_combo->findData(person.recht.isEmpty() ? QStringLiteral("lesen") : person.recht);
    right_combo->setCurrentIndex(current < 0 ? 0 : current);
    if (mode != Mode::Password)
        form->addRow(QStringLiteral("Recht"), right_combo);
    else
        right_combo->hide();

    password_edit = new QLineEdit(this);
    password_edit->setObjectName(QStringLiteral("password_edit"));
    confirm_edit = new QLineEdit(this);
    confirm_edit->setObjectName(QStringLiteral("confirm_edit"));
    for (QLineEdit* edit : {password_edit, confirm_edit})
        edit->setEchoMode(QLineEdit::Password);
    // The password rows appear for adding and resetting. In Right mode both fields stay hidden and
    // empty.
    if (mode != Mode::Right) {
        form->addRow(mode == Mode::Add ? QStringLiteral("Erstes Passwort") : QStringLiteral("Neues Passwort"),
                     password_edit);
        form->addRow(QStringLiteral("Passwort wiederholen"), confirm_edit);
    } else {
        password_edit->hide();
        confirm_edit->hide();
    }
    buttons = DialogParts::add_buttons(form, this);
    resize(420, 0);
}

// Fills every member whatever the mode, so the caller has to use only those that fit. The
// passwords are not trimmed, since blanks may belong to them, and both entries are returned so
// that they can be compared.
PersonDialog::Values PersonDialog::values() const
{
    return Values{login_edit->text().trimmed(), right_combo->currentData().toString(), password_edit->text(),
                  confirm_edit->text()};
}

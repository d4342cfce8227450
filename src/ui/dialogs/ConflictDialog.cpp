/*
 * Builds a modal-style question with one grid row per conflicting field, the own text in the
 * middle column and the stored text on the right. Either version button records its choice in
 * values_ and then accepts the dialog, while Cancel rejects it and leaves the choice at Undecided.
 * The caller reads values() once the dialog has closed. Nothing is saved or copied here;
 * own_text() only formats the own version as one string.
 */
#include "ui/dialogs/ConflictDialog.h"

#include "ui/Theme.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A field without a value shows as an empty box, so on screen it looks the same as an empty text.
QPlainTextEdit* read_only_text(QWidget* parent, const std::optional<QString>& text, const QString& object_name)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(object_name);
    edit->setReadOnly(true);
    edit->setPlainText(text.value_or(QString()));
    // Set after setReadOnly(), because that call replaces the interaction flags with its own
    // choice. The keyboard flag allows selecting and copying without a mouse.
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return edit;
}

} // namespace

ConflictDialog::ConflictDialog(const QVector<SaveConflict::Field>& fields, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("conflict_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Gleichzeitige Änderung"));
    resize(760, 480);
    auto* root = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Ein anderer Arbeitsplatz hat diesen Eintrag inzwischen geändert. Deine "
                                            "Änderung ist noch nicht gespeichert. Welche Fassung soll gelten?"),
                             this);
    intro->setObjectName(QStringLiteral("intro_label"));
    intro->setWordWrap(true);
    root->addWidget(intro);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* grid_widget = new QWidget(scroll);
    auto* grid = new QGridLayout(grid_widget);
    grid->addWidget(new QLabel(QStringLiteral("<b>Deine Fassung</b>"), grid_widget), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("<b>Gespeicherte Fassung</b>"), grid_widget), 0, 2);
    // Row 0 holds the two column headings, so the first field goes into row 1.
    int row = 1;
    for (const SaveConflict::Field& field : fields) {
        grid->addWidget(new QLabel(field_label(field.column), grid_widget), row, 0, Qt::AlignTop);
        // Both lists grow by one entry per pass, so index i in own_edits and in stored_edits
        // belongs to fields[i]. The raw column name goes into the object name, for example
        // own_telefon, while the label shows the German text.
        own_edits << read_only_text(grid_widget, field.own, QStringLiteral("own_") + field.column);
        stored_edits << read_only_text(grid_widget, field.stored, QStringLiteral("stored_") + field.column);
        grid->addWidget(own_edits.last(), row, 1);
        grid->addWidget(stored_edits.last(), row, 2);
        ++row;
    }
    // The widget is handed over only after its layout exists, as QScrollArea requires for the
    // content to become visible.
    scroll->setWidget(grid_widget);
    root->addWidget(scroll, 1);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    // The standard Ok button is reused under a new text. The accepted signal of the box stays
    // unconnected, so acceptance runs through the click handler below, which also sets the choice.
    keep_own_button = buttons->button(QDialogButtonBox::Ok);
    keep_own_button->setObjectName(QStringLiteral("keep_own_button"));
    keep_own_button->setText(QStringLiteral("Meine Fassung speichern"));
    // A button with ActionRole triggers neither accepted nor rejected, so its own click handler
    // has to close the dialog.
    take_stored_button = buttons->addButton(QStringLiteral("Gespeicherte Fassung übernehmen"),
                                            QDialogButtonBox::ActionRole);
    take_stored_button->setObjectName(QStringLiteral("take_stored_button"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // Nothing is decided by a stray Enter.
    keep_own_button->setAutoDefault(false);
    keep_own_button->setDefault(false);
    // The choice is stored before accept(), so whoever reacts to the closing already finds it in
    // values().
    connect(keep_own_button, &QPushButton::clicked, this, [this] {
        values_.choice = Choice::KeepOwn;
        accept();
    });
    connect(take_stored_button, &QPushButton::clicked, this, [this] {
        values_.choice = Choice::TakeStored;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
}

// The table is built once, on the first call. A column missing from it is returned unchanged, so a
// new column still gets a label, just not a German one.
QString ConflictDialog::field_label(const QString& column)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("name"), QStringLiteral("Name")},
        {QStringLiteral("nummer"), QStringLiteral("Kundennummer")},
        {QStringLiteral("adresse"), QStringLiteral("Adresse")},
        {QStringLiteral("stadt"), QStringLiteral("Stadt")},
        {QStringLiteral("land"), QStringLiteral("Land")},
        {QStringLiteral("steuernr"), QStringLiteral("Steuernr.")},
        {QStringLiteral("website"), QStringLiteral("Webseite")},
        {QStringLiteral("notizen"), QStringLiteral("Notizen")},
        {QStringLiteral("zahlungskonditionen"), QStringLiteral("Zahlungskonditionen")},
        {QStringLiteral("lieferung"), QStringLiteral("Lieferung")},
        {QStringLiteral("telefon"), QStringLiteral("Telefon")},
        {QStringLiteral("email"), QStringLiteral("E-Mail")},
        {QStringLiteral("rolle"), QStringLiteral("Rolle")},
    };
    return labels.value(column, column);
}

// Each label stands on its own line above its text, with a blank line between fields. For name =
// "Muster" and a telefon without value the result is "Name:", "Muster", a blank line and
// "Telefon:" followed by an empty line.
QString ConflictDialog::own_text(const QVector<SaveConflict::Field>& fields)
{
    QStringList parts;
    for (const SaveConflict::Field& field : fields)
        parts << field_label(field.column) + QStringLiteral(":\n") + field.own.value_or(QString());
    return parts.join(QStringLiteral("\n\n"));
}

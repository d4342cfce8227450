// The detail panel: sections, master data, free texts and contacts.
#include "ui/MainWindow.h"

#include "common/DocumentTypes.h"
#include "ui/ChangeLogPane.h"
#include "ui/PriceChangesPane.h"

#include "common/DateFormat.h"
#include "ui/Prompt.h"
#include "ui/PreviewPanel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A checkable group box whose content sits in one inner widget, so that
// collapsing hides the content and leaves the title.
QGroupBox* make_section(const QString& title, const QString& object_name, QWidget* parent, QVBoxLayout** content)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(object_name);
    box->setCheckable(true);
    box->setToolTip(QStringLiteral("Bereich ein-/ausklappen"));
    auto* outer = new QVBoxLayout(box);
    auto* inner = new QWidget(box);
    // The suffix is a contract with _make_collapsible, which finds the inner widget by this very
    // name. If the two differ, the section no longer hides its content.
    inner->setObjectName(object_name + QStringLiteral("_content"));
    *content = new QVBoxLayout(inner);
    (*content)->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(inner);
    return box;
}

QPushButton* make_button(const QString& text, const QString& object_name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    return button;
}

QTextEdit* make_editor(const QString& object_name, QWidget* parent)
{
    auto* edit = new QTextEdit(parent);
    edit->setObjectName(object_name);
    // Pasted formatting is dropped, since these fields are filled and kept as plain text.
    edit->setAcceptRichText(false);
    return edit;
}

// A missing value and an empty one look the same to the user, a single dash.
QString or_dash(const std::optional<QString>& value)
{
    return value && !value->isEmpty() ? *value : QStringLiteral("-");
}

} // namespace

// Builds the whole panel once, top to bottom, without any supplier data; render_details fills it
// later. Sections start closed except the current files, and the admin group starts hidden.
void MainWindow::_build_detail_panel()
{
    detail_panel = new QWidget;
    detail_panel->setObjectName(QStringLiteral("detail_panel"));
    auto* layout = new QVBoxLayout(detail_panel);

    // Shared by all sections: each make_section call points it at the new section's layout. A
    // section's widgets must therefore be added before the next section is made, or they land in
    // the wrong box.
    QVBoxLayout* content = nullptr;

    auto* row1 = new QHBoxLayout;
    QGroupBox* info_section = make_section(QStringLiteral("Lieferanteninfo"), QStringLiteral("info_section"), detail_panel, &content);
    info_label = new QLabel(QStringLiteral("Wähle einen Lieferanten aus."));
    info_label->setObjectName(QStringLiteral("info_label"));
    info_label->setWordWrap(true);
    // Fixed to rich text, so whatever is set here is read as HTML; render_details has to escape
    // stored values for that reason.
    info_label->setTextFormat(Qt::RichText);
    info_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open links by itself but reports them, and they are passed on to
    // Prompt::open_url.
    connect(info_label, &QLabel::linkActivated, this, [](const QString& link) { Prompt::open_url(QUrl(link)); });
    content->addWidget(info_label);
    QGroupBox* notes_section = make_section(QStringLiteral("Notizen"), QStringLiteral("notes_section"), detail_panel, &content);
    notiz_edit = make_editor(QStringLiteral("notiz_edit"), notes_section);
    notiz_edit->setMinimumHeight(140);
    content->addWidget(notiz_edit);
    row1->addWidget(info_section, 1);
    row1->addWidget(notes_section, 1);
    layout->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    QGroupBox* payment_section = make_section(QStringLiteral("Zahlungskonditionen"), QStringLiteral("payment_section"), detail_panel, &content);
    zahlung_edit = make_editor(QStringLiteral("zahlung_edit"), payment_section);
    zahlung_edit->setMinimumHeight(50);
    zahlung_edit->setMaximumHeight(80);
    content->addWidget(zahlung_edit);
    QGroupBox* delivery_section = make_section(QStringLiteral("Lieferung"), QStringLiteral("delivery_section"), detail_panel, &content);
    lieferung_edit = make_editor(QStringLiteral("lieferung_edit"), delivery_section);
    lieferung_edit->setMinimumHeight(50);
    lieferung_edit->setMaximumHeight(80);
    content->addWidget(lieferung_edit);
    row2->addWidget(payment_section, 1);
    row2->addWidget(delivery_section, 1);
    layout->addLayout(row2);

    QGroupBox* contacts_section = make_section(QStringLiteral("Kontaktpersonen"), QStringLiteral("contacts_section"), detail_panel, &content);
    auto* contact_buttons = new QHBoxLayout;
    contact_add_btn = make_button(QStringLiteral("Neu"), QStringLiteral("contact_add_btn"), contacts_section);
    contact_edit_btn = make_button(QStringLiteral("Bearbeiten"), QStringLiteral("contact_edit_btn"), contacts_section);
    contact_delete_btn = make_button(QStringLiteral("Löschen"), QStringLiteral("contact_delete_btn"), contacts_section);
    for (QPushButton* button : {contact_add_btn, contact_edit_btn, contact_delete_btn}) {
        button->setMinimumHeight(30);
        // No supplier is shown yet, so the contact buttons start disabled and have to be enabled
        // elsewhere.
        button->setEnabled(false);
        contact_buttons->addWidget(button);
    }
    contact_buttons->addStretch();
    connect(contact_add_btn, &QPushButton::clicked, this, [this] { contact_add_dialog(); });
    connect(contact_edit_btn, &QPushButton::clicked, this, [this] { contact_edit_dialog(); });
    connect(contact_delete_btn, &QPushButton::clicked, this, [this] { contact_delete(); });
    content->addLayout(contact_buttons);
    // The four columns are addressed by number when the table is filled and when a contact is
    // edited, so their order must stay the same in all three places.
    contacts_table = new QTableWidget(0, 4, contacts_section);
    contacts_table->setObjectName(QStringLiteral("contacts_table"));
    contacts_table->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Telefon"), QStringLiteral("E-Mail"), QStringLiteral("Rolle")});
    contacts_table->horizontalHeader()->setStretchLastSection(true);
    content->addWidget(contacts_table);
    layout->addWidget(contacts_section);

    current_section = make_section(QStringLiteral("Aktuelle Dateien"), QStringLiteral("current_section"), detail_panel, &content);
    current_section->setChecked(true);
    // Kept aside because the next make_section call overwrites content, and _build_file_views_into
    // needs both layouts together.
    QVBoxLayout* current_content = content;
    history_section = make_section(QStringLiteral("Preisliste Historie"), QStringLiteral("history_section"), detail_panel, &content);
    _build_file_views_into(current_content, content);
    layout->addWidget(current_section);
    layout->addWidget(history_section);

    sections = {info_section, notes_section, payment_section, delivery_section,
                contacts_section, current_section, history_section};
    // The boxes are unchecked before _make_collapsible connects them; that call then reads each
    // state and hides the content to match.
    for (QGroupBox* section : sections)
        if (section != current_section)
            section->setChecked(false);
    _make_collapsible(sections);

    admin_group = new QGroupBox(QStringLiteral("Admin Aktionen"), detail_panel);
    admin_group->setObjectName(QStringLiteral("admin_group"));
    auto* admin_layout = new QHBoxLayout(admin_group);
    new_supplier_btn = make_button(QStringLiteral("Neuer Lieferant"), QStringLiteral("new_supplier_btn"), admin_group);
    new_supplier_btn->setMinimumSize(180, 38);
    edit_supplier_btn = make_button(QStringLiteral("Lieferant bearbeiten"), QStringLiteral("edit_supplier_btn"), admin_group);
    edit_supplier_btn->setMinimumSize(200, 38);
    upload_button = make_button(QStringLiteral("Dateien hochladen"), QStringLiteral("upload_button"), admin_group);
    upload_button->setMinimumSize(170, 38);
    save_btn = make_button(QStringLiteral("Änderungen speichern"), QStringLiteral("save_btn"), admin_group);
    save_btn->setMinimumSize(200, 38);
    for (QPushButton* button : {new_supplier_btn, edit_supplier_btn, upload_button, save_btn})
        admin_layout->addWidget(button);
    admin_layout->addStretch();
    connect(new_supplier_btn, &QPushButton::clicked, this, [this] { create_supplier_dialog(); });
    connect(edit_supplier_btn, &QPushButton::clicked, this, [this] { edit_supplier_dialog(); });
    connect(upload_button, &QPushButton::clicked, this, [this] { open_upload_dialog(); });
    connect(save_btn, &QPushButton::clicked, this, [this] { save_supplier_info(false); });
    admin_group->hide();
    layout->addWidget(admin_group);

    layout->addStretch(1);

    // Comes last, when the text fields and the save button already exist.
    _build_autosave();
}

void MainWindow::_make_collapsible(const QList<QGroupBox*>& groups)
{
    for (QGroupBox* box : groups) {
        // Only direct children are searched, so a widget of the same name deeper inside the
        // section cannot be picked up.
        QWidget* content = box->findChild<QWidget*>(box->objectName() + QStringLiteral("_content"),
                                                     Qt::FindDirectChildrenOnly);
        const auto apply = [content](bool on) {
            if (content)
                content->setVisible(on);
        };
        // Unchecking a group box only disables its children in Qt; hiding them takes this handler.
        // With the box as context, the connection ends together with the box and the content it
        // owns.
        connect(box, &QGroupBox::toggled, box, apply);
        // toggled is sent on changes only, so the present state is applied once by hand.
        apply(box->isChecked());
    }
}

QString MainWindow::_display_typ(const QString& typ)
{
    return document_type(typ).display_name;
}

QString MainWindow::_format_date(const std::optional<QString>& value)
{
    return format_date(value);
}

// Loads one supplier and refills the panel from that single result: info text, free texts,
// contacts, both file views, then the panes. It is also the way to refresh after a change to a
// contact. If pending edits may not be replaced, it returns before anything is touched, so callers
// cannot take the switch for granted.
void MainWindow::render_details(qint64 supplier_id)
{
    // Edits still waiting for the timer belong to the supplier shown now; ones
    // that cannot be stored are only dropped when the user says so.
    if (!_may_replace_details(QStringLiteral("Änderungen verwerfen?")))
        return;

    // setPlainText below emits the same change signal as typing does; the flag marks the time in
    // which the fields are filled by code.
    _loading_details = true;
    // The destructor clears the flag on every way out, including the return for a supplier that
    // was not found and an exception from the service. A plain reset at the end would leave it set
    // in those cases.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{_loading_details};

    current_supplier_id = supplier_id;
    const SupplierDetail detail = service->get_supplier_detail(supplier_id);
    if (!detail.supplier)
        return;
    const SupplierRecord& s = *detail.supplier;

    // The label reads HTML, so a name such as "A <B> & C" would lose its middle part without this.
    const auto esc = [](const QString& text) { return text.toHtmlEscaped(); };
    QStringList lines;
    lines << QStringLiteral("Name: ") + esc(s.text_or_empty(QStringLiteral("name")));
    lines << QStringLiteral("Kundennummer: ") + esc(or_dash(s.text(QStringLiteral("nummer"))));
    // With no address, the city Ulm and the country DE this gives "Adresse: -, Ulm DE": only the
    // address gets a dash, while a missing city or country stays blank. Filling all three at once
    // keeps a percent sign in the data from being taken for a placeholder.
    lines << QStringLiteral("Adresse: %1, %2 %3")
                 .arg(esc(or_dash(s.text(QStringLiteral("adresse")))),
                      esc(s.text_or_empty(QStringLiteral("stadt"))),
                      esc(s.text_or_empty(QStringLiteral("land"))));
    lines << QStringLiteral("Steuernr.: ") + esc(or_dash(s.text(QStringLiteral("steuernr"))));
    QString html = lines.join(QStringLiteral("<br>"));
    const QString website = s.text_or_empty(QStringLiteral("website"));
    if (!website.isEmpty()) {
        const bool has_scheme = website.startsWith(QLatin1String("http://")) || website.startsWith(QLatin1String("https://"));
        const QString link = has_scheme ? website : QStringLiteral("https://") + website;
        // Both parts are escaped. In the link this matters for quotes as well, since a bare one
        // would end the href attribute early.
        html += QStringLiteral("<br>Webseite: <a href=\"%1\">%2</a>").arg(esc(link), esc(website));
    }
    info_label->setText(html);

    notiz_edit->setPlainText(s.text_or_empty(QStringLiteral("notizen")));
    zahlung_edit->setPlainText(s.text_or_empty(QStringLiteral("zahlungskonditionen")));
    lieferung_edit->setPlainText(s.text_or_empty(QStringLiteral("lieferung")));

    // Rows that remain keep their old items, so every cell is set anew below. The table owns the
    // items and deletes the ones that are replaced.
    contacts_table->setRowCount(detail.contacts.size());
    for (int row = 0; row < detail.contacts.size(); ++row) {
        const ContactRecord& c = detail.contacts.at(row);
        const QStringList columns = {QStringLiteral("name"), QStringLiteral("telefon"), QStringLiteral("email"),
                                     QStringLiteral("rolle")};
        for (int col = 0; col < columns.size(); ++col) {
            auto* item = new QTableWidgetItem(c.text_or_empty(columns.at(col)));
            // Only the first column carries the id; _selected_contact_id and the edit dialog look
            // for it there.
            if (col == 0)
                item->setData(Qt::UserRole, c.id());
            contacts_table->setItem(row, col, item);
        }
    }

    // The detail's files are what both views would read again.
    _fill_current_files(detail.current_files);
    _fill_history(detail.files, detail.current_files, detail.files_generation);

    if (contacts_table->rowCount() > 0) {
        // Sets the current row, which editing and deleting go by; selectRow then highlights it in
        // full. Without contacts there is no current row, and those actions ask for a choice.
        contacts_table->setCurrentCell(0, 0);
        contacts_table->selectRow(0);
    }
    // The panes are checked for null, so details can be rendered before they have been built.
    if (preview_panel)
        preview_panel->after_render(detail.files);
    if (change_log_pane)
        change_log_pane->show_supplier(supplier_id);
    // Price changes are worked out again only while their pane is open, which spares the
    // comparison on each change of supplier.
    if (price_changes_pane && price_changes_pane->is_open())
        show_price_changes();
}

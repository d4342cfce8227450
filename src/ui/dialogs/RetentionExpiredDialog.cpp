/*
 * Lists the documents handed in, each with a check box, and offers a delete button that closes the
 * dialog as accepted. Nothing is deleted here: the caller reads chosen_ids() and reason()
 * afterwards and does the work. Each tick and each edit of the reason leads to update_button(),
 * which keeps the button disabled until both are given. Table rows and documents_ run in the same
 * order, which is how a ticked row finds its file id.
 */
#include "ui/dialogs/RetentionExpiredDialog.h"

#include "common/DateFormat.h"
#include "common/DocumentTypes.h"
#include "ui/Theme.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

RetentionExpiredDialog::RetentionExpiredDialog(QWidget* parent, const QVector<KeptDocument>& documents,
                                               const QHash<qint64, QString>& names)
    : QDialog(parent), documents_(documents)
{
    setObjectName(QStringLiteral("retention_expired_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Aufbewahrung abgelaufen"));
    setModal(true);
    resize(900, 460);

    auto* layout = new QVBoxLayout(this);
    summary_label = new QLabel(this);
    summary_label->setObjectName(QStringLiteral("summary_label"));
    summary_label->setText(documents.isEmpty()
                               ? QStringLiteral("Kein Dokument hat seine Aufbewahrungsfrist überschritten.")
                               : QStringLiteral("%1 Dokumente mit abgelaufener Aufbewahrungsfrist. Zum Löschen "
                                                "ankreuzen und einen Grund angeben.")
                                     .arg(documents.size()));
    summary_label->setWordWrap(true);
    layout->addWidget(summary_label);

    documents_table = new QTableWidget(documents.size(), 5, this);
    documents_table->setObjectName(QStringLiteral("documents_table"));
    documents_table->setHorizontalHeaderLabels({QStringLiteral("Lieferant"), QStringLiteral("Typ"),
                                                QStringLiteral("Label"), QStringLiteral("Gültig ab"),
                                                QStringLiteral("Aufbewahrt bis")});
    documents_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    documents_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    documents_table->verticalHeader()->setVisible(false);
    documents_table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < documents.size(); ++row) {
        const FileRecord& r = documents.at(row).record;
        // A record without a supplier id looks up 0, and an id that is not in the hash gives an
        // empty name, so the row still appears with a blank first cell.
        const QStringList texts{names.value(r.integer(QStringLiteral("supplier_id")).value_or(0)),
                                document_type(r.text_or_empty(QStringLiteral("typ"))).display_name,
                                r.text_or_empty(QStringLiteral("label")),
                                format_date(r.text(QStringLiteral("gueltig_ab"))),
                                documents.at(row).keep_until.toString(QStringLiteral("dd.MM.yyyy"))};
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts.at(column));
            // The first cell alone carries the tick for its row. The flag makes it clickable, but
            // the box is drawn only once a check state is set, hence the explicit Unchecked.
            if (column == 0) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
            documents_table->setItem(row, column, item);
        }
    }
    documents_table->resizeColumnsToContents();
    layout->addWidget(documents_table, 1);

    auto* form = new QFormLayout();
    reason_edit = new QLineEdit(this);
    reason_edit->setObjectName(QStringLiteral("reason_edit"));
    form->addRow(QStringLiteral("Grund"), reason_edit);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Schließen"));
    // AcceptRole makes the button box emit accepted() for this button, so it needs no connection
    // of its own.
    delete_button = buttons->addButton(QStringLiteral("Ausgewählte löschen"), QDialogButtonBox::AcceptRole);
    delete_button->setObjectName(QStringLiteral("delete_button"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the table is filled, because setting an item already emits itemChanged.
    // chosen_ids() would then reach rows whose first item does not exist yet.
    connect(documents_table, &QTableWidget::itemChanged, this, [this] { update_button(); });
    connect(reason_edit, &QLineEdit::textChanged, this, [this] { update_button(); });
    // Nothing is ticked at first, so this call disables the button before the dialog is seen.
    update_button();
}

QVector<qint64> RetentionExpiredDialog::chosen_ids() const
{
    QVector<qint64> ids;
    // The row serves as the index into documents_ as well, so the table must not be sorted. The
    // first item is used without a null check, which holds because the constructor fills it for
    // each document.
    for (int row = 0; row < documents_.size(); ++row)
        if (documents_table->item(row, 0)->checkState() == Qt::Checked)
            ids << documents_.at(row).record.id();
    return ids;
}

QString RetentionExpiredDialog::reason() const
{
    // Trimmed, so a reason of blanks alone counts as none and leaves the button disabled.
    return reason_edit->text().trimmed();
}

// Both conditions are worked out anew from the controls, so clearing the last tick or the reason
// disables the button again.
void RetentionExpiredDialog::update_button()
{
    // Nothing is deleted without a choice and a reason.
    delete_button->setEnabled(!chosen_ids().isEmpty() && !reason().isEmpty());
}

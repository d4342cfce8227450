// Documents that run out: the list on demand and once a day at start.
#include "ui/MainWindow.h"

#include "ui/AsyncTask.h"

#include "common/DateFormat.h"
#include "services/Expiry.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ExpiringDocumentsDialog.h"
#include "ui/dialogs/PriceReviewDialog.h"

#include <QAction>
#include <QDate>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QApplication>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QStatusBar>
#include <QTimer>
#include <utility>

void MainWindow::_build_expiry_actions(QMenu* menu)
{
    expiring_action = new QAction(QStringLiteral("Ablaufende Dokumente…"), menu);
    expiring_action->setObjectName(QStringLiteral("expiring_action"));
    menu->addAction(expiring_action);
    connect(expiring_action, &QAction::triggered, this, [this] { show_expiring_documents(); });
    _build_supplier_import_action(menu);
    // The check at start runs once the window is painted (MainWindowFrame.cpp).
}

bool MainWindow::_run_expiring_dialog(const QVector<ExpiringDocument>* first_list)
{
    const ExpirySettings before = ExpirySettings::from_settings(settings);
    bool first = first_list != nullptr;
    ExpiringDocumentsDialog dialog(this, before.days, before.check_at_start, [&](int days) {
        if (std::exchange(first, false))
            return *first_list;
        try {
            return Expiry::expiring(*service, QDate::currentDate(), days);
        } catch (const std::exception& e) {
            _report_error(e, QStringLiteral("Ablaufende Dokumente nicht gelesen: "));
            return QVector<ExpiringDocument>();
        }
    });
    const int result = Prompt::exec(dialog);
    ExpirySettings after = before;
    after.days = dialog.days();
    after.check_at_start = dialog.check_at_start();
    if (first_list)
        after.last_shown = iso_date(QDate::currentDate());
    if (after.days != before.days || after.check_at_start != before.check_at_start ||
        after.last_shown != before.last_shown) {
        after.to_settings(settings);
        _save_settings();
        // The marks in the views follow the warning days.
        if (after.days != before.days && current_supplier_id)
            render_details(*current_supplier_id);
    }
    if (result == QDialog::Accepted && dialog.chosen_supplier_id)
        select_supplier(*dialog.chosen_supplier_id);
    return result == QDialog::Accepted;
}

void MainWindow::show_expiring_documents()
{
    _run_expiring_dialog(nullptr);
}

void MainWindow::check_expiring_at_start()
{
    // Not while a long operation has the register's connection on its worker,
    // nor over a dialog the user is answering: a little later.
    if (AsyncTask::running() || QApplication::activeModalWidget()) {
        QTimer::singleShot(500, this, [this] { check_expiring_at_start(); });
        return;
    }
    const ExpirySettings expiry = ExpirySettings::from_settings(settings);
    const QDate today = QDate::currentDate();
    // A program that ends right after its first paint does not begin the scan.
    if (!expiry.due_at_start(today) || AsyncTask::quitting())
        return;
    QVector<ExpiringDocument> documents;
    try {
        // The records of every supplier with an end date are read: on a worker, so that the window just
        // shown keeps painting. Clicks wait the short while until it is done.
        AsyncTask::run([&] { documents = Expiry::expiring(*service, today, expiry.days); });
    } catch (const std::exception& e) {
        // The start goes on; the menu entry shows the list once the register answers.
        statusBar()->showMessage(QStringLiteral("Ablaufende Dokumente nicht geprüft: ") + _error_text(e, RefusedAction::Unknown), 10000);
        return;
    }
    // Nothing to say: no box, and the day is not used up.
    if (documents.isEmpty())
        return;
    _run_expiring_dialog(&documents);
}

void MainWindow::_add_expiring_to_review(PriceReviewDialog& review)
{
    QVector<ExpiringDocument> documents;
    try {
        documents = Expiry::expiring(*service, QDate::currentDate(), ExpirySettings::from_settings(settings).days);
    } catch (const std::exception&) {
        // The review itself reports what the register says.
        return;
    }
    auto* layout = qobject_cast<QVBoxLayout*>(review.layout());
    if (documents.isEmpty() || !layout)
        return;
    auto* group = new QGroupBox(QStringLiteral("Ablaufende Dokumente"), &review);
    group->setObjectName(QStringLiteral("expiring_group"));
    auto* group_layout = new QVBoxLayout(group);
    auto* table = new QTableWidget(0, ExpiringDocumentsDialog::headers().size(), group);
    table->setObjectName(QStringLiteral("expiring_table"));
    table->setHorizontalHeaderLabels(ExpiringDocumentsDialog::headers());
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    ExpiringDocumentsDialog::fill_table(table, documents);
    group_layout->addWidget(table);
    // Above the buttons, below everything the review shows itself.
    layout->insertWidget(layout->count() - 1, group);
    connect(table, &QTableWidget::cellDoubleClicked, &review, [&review, documents](int row, int) {
        if (row < 0 || row >= documents.size())
            return;
        review.chosen_supplier_id = documents.at(row).record.integer(QStringLiteral("supplier_id"));
        review.accept();
    });
}

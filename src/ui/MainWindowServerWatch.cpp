// Watching the server for other workstations' changes, across lost connections.
#include "ui/MainWindow.h"

#include "ui/AsyncTask.h"
#include "ui/DocumentSearchPane.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ConflictDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

void MainWindow::_watch_server_changes()
{
    if (service->change_socket() < 0)
        return;
    _arm_change_notifier();
    // Cheap: only asks libpq for its socket; the reconnect itself is the next action's.
    change_watch_timer = new QTimer(this);
    change_watch_timer->setObjectName(QStringLiteral("change_watch_timer"));
    change_watch_timer->setInterval(1000);
    connect(change_watch_timer, &QTimer::timeout, this, [this] {
        if (AsyncTask::running())
            return;
        const int socket = service->change_socket();
        if (socket < 0 || (change_notifier && change_notifier->socket() == socket))
            return;
        const bool missed = change_notifier == nullptr;
        _arm_change_notifier();
        if (missed) {
            _change_notice_pending = true;
            try {
                _refresh_after_notice();
            } catch (const std::exception& e) {
                statusBar()->showMessage(QString::fromUtf8(e.what()), 5000);
            }
        }
    });
    change_watch_timer->start();
}

void MainWindow::_arm_change_notifier()
{
    delete change_notifier;
    change_notifier = new QSocketNotifier(service->change_socket(), QSocketNotifier::Read, this);
    change_notifier->setObjectName(QStringLiteral("change_notifier"));
    connect(change_notifier, &QSocketNotifier::activated, this, [this] { _on_server_changed(); });
}

void MainWindow::_on_server_changed()
{
    QSocketNotifier* notifier = change_notifier;
    try {
        // The worker of a long operation owns the connection meanwhile;
        // the notice stays on the socket and is read a little later.
        if (AsyncTask::running()) {
            notifier->setEnabled(false);
            QTimer::singleShot(500, notifier, [notifier] { notifier->setEnabled(true); });
            return;
        }
        // Read at once, or the socket would wake the loop again; acted on
        // when nothing is in the way.
        if (service->changed_elsewhere())
            _change_notice_pending = true;
        if (service->take_restored_elsewhere()) {
            _reload_after_restore();
            return;
        }
        _refresh_after_notice();
    } catch (const std::exception& e) {
        statusBar()->showMessage(QString::fromUtf8(e.what()), 5000);
        // A closed socket would wake the loop again and again; the watch timer resumes on the next one.
        if (service->change_socket() != notifier->socket()) {
            notifier->setEnabled(false);
            notifier->deleteLater();
            change_notifier = nullptr;
        }
    }
}

void MainWindow::_refresh_after_notice()
{
    // Not while typed text waits for the autosave: a new render would move the
    // cursor. The save comes back here when it is done.
    if (!_change_notice_pending || (auto_save_timer && auto_save_timer->isActive()))
        return;
    // A long operation's worker holds the connection: a little later.
    if (AsyncTask::running()) {
        QTimer::singleShot(500, this, [this] { _notice_after_autosave(); });
        return;
    }
    _change_notice_pending = false;
    _suppliers_cache = service->list_supplier_names();
    struct Restore {
        Refill& refill;
        Refill outer;
        ~Restore() { refill = outer; }
    } restore{_refill, _refill};
    _refill = Refill::Notice;
    filter_suppliers();
}

void MainWindow::_notice_after_autosave()
{
    if (!_change_notice_pending)
        return;
    // The save may have run inside a render or a switch: the list is filled
    // again only after that action.
    QTimer::singleShot(0, this, [this] {
        try {
            _refresh_after_notice();
        } catch (const std::exception& e) {
            statusBar()->showMessage(QString::fromUtf8(e.what()), 5000);
        }
    });
}

void MainWindow::_reload_after_restore()
{
    // Not under an open dialog or a long operation: a save from that dialog
    // is refused first, as the service has forgotten what it showed.
    if (QApplication::activeModalWidget() || AsyncTask::running()) {
        QTimer::singleShot(500, this, [this] { _reload_after_restore(); });
        return;
    }
    QString dropped;
    if (_details_unsaved || auto_save_timer->isActive()) {
        auto_save_timer->stop();
        const QVector<SaveConflict::Field> typed = {
            {QStringLiteral("notizen"), notiz_edit->toPlainText(), std::nullopt},
            {QStringLiteral("zahlungskonditionen"), zahlung_edit->toPlainText(), std::nullopt},
            {QStringLiteral("lieferung"), lieferung_edit->toPlainText(), std::nullopt}};
        dropped = ConflictDialog::own_text(typed);
        QApplication::clipboard()->setText(dropped);
    }
    _details_unsaved = false;
    _unsaved_kept = false;
    _autosave_error.clear();
    _change_notice_pending = false;
    try {
        _suppliers_cache = service->list_supplier_names();
        {
            // The selection stays on the same id while that id exists; the
            // details are read below even when it did not change.
            const QSignalBlocker blocker(supplier_list);
            filter_suppliers();
        }
        const QList<QListWidgetItem*> selected = supplier_list->selectedItems();
        if (!selected.isEmpty())
            render_details(selected.first()->data(Qt::UserRole).toLongLong());
        _document_index_changed();
        document_search_pane->run_search();
    } catch (const std::exception& e) {
        statusBar()->showMessage(QString::fromUtf8(e.what()), 5000);
    }
    QString text = QStringLiteral("Das Register wurde auf dem Server aus einer Sicherung wiederhergestellt. Alle "
                                  "Angaben wurden neu geladen.");
    if (!dropped.isEmpty())
        text += QStringLiteral("\n\nDeine nicht gespeicherten Änderungen wurden nicht über die wiederhergestellten "
                               "Daten gespeichert. Sie liegen in der Zwischenablage:\n\n") +
                dropped;
    Prompt::information(this, QStringLiteral("Restore"), text);
}

// The window's side of the server entries, and the switch to another register.
#include "ui/MainWindow.h"

#include "ui/DocumentIndexer.h"
#include "ui/ServerModeControls.h"
#include "workspace/SettingsFile.h"

#include <QSocketNotifier>
#include <QTimer>

const RegisterLocation& MainWindow::current_register() const
{
    return register_location;
}

bool MainWindow::may_change_mode()
{
    try {
        service->_ensure_admin();
    } catch (const std::exception& e) {
        _report_error(e, QString());
        return false;
    }
    return _may_replace_details(QStringLiteral("Trotzdem wechseln und die Änderungen verwerfen?"));
}

bool MainWindow::store_server_setting(const std::optional<QString>& uri)
{
    if (uri)
        settings["server"] = uri->toStdString();
    else
        settings.erase("server");
    return SettingsFile::save(settings_path, settings);
}

void MainWindow::report_error(const std::exception& error, const QString& prefix)
{
    _report_error(error, prefix);
}

void MainWindow::switch_register(RegisterLocation next_location, std::unique_ptr<SupplierService> next)
{
    // The old connection's notifier must go before its socket does.
    delete change_notifier;
    change_notifier = nullptr;
    delete change_watch_timer;
    change_watch_timer = nullptr;
    if (auto_save_timer)
        auto_save_timer->stop();
    _details_unsaved = false;
    _unsaved_kept = false;
    _autosave_error.clear();
    _change_notice_pending = false;
    register_location = std::move(next_location);
    service = std::move(next);
    current_supplier_id.reset();
    load_suppliers();
    // The accounts of the other data apply: nobody is logged in there yet.
    set_admin_mode(false);
    // As at start: others' changes on the server show without a restart,
    // and the search looks into the documents of the data now shown.
    _watch_server_changes();
    _start_indexer();
}

// A save that another workstation's change came before: both versions, the user decides.
#include "ui/MainWindow.h"

#include "ui/Prompt.h"

#include <QApplication>
#include <QClipboard>
#include <QStatusBar>

ConflictDialog::Choice MainWindow::_ask_conflict(qint64 supplier_id, const SaveConflict& conflict)
{
    // The row is gone, or nothing differs any more: only the refusal is left to tell.
    if (conflict.fields().isEmpty()) {
        Prompt::warning(this, QStringLiteral("Gleichzeitige Änderung"), conflict.message());
        return ConflictDialog::Choice::Undecided;
    }
    ConflictDialog dialog(conflict.fields(), this);
    Prompt::exec(dialog);
    const ConflictDialog::Choice choice = dialog.values().choice;
    switch (choice) {
    case ConflictDialog::Choice::KeepOwn:
        // The next save checks against what is stored now, so a third change still stops it.
        service->get_supplier_detail(supplier_id);
        break;
    case ConflictDialog::Choice::TakeStored:
        // Typed text is never lost: it waits in the clipboard.
        QApplication::clipboard()->setText(ConflictDialog::own_text(conflict.fields()));
        statusBar()->showMessage(QStringLiteral("Deine Fassung liegt in der Zwischenablage."), 10000);
        break;
    case ConflictDialog::Choice::Undecided:
        statusBar()->showMessage(QStringLiteral("Nicht gespeichert: deine Änderung bleibt stehen."), 10000);
        break;
    }
    return choice;
}

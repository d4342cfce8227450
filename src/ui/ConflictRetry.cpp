#include "ui/ConflictRetry.h"

#include "services/SupplierService.h"
#include "ui/Prompt.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QStatusBar>

ConflictRetry::Outcome ConflictRetry::save(qint64 supplier_id, const std::function<void()>& save,
                                           const std::function<void(const SaveConflict&)>& on_conflict) const
{
    for (;;) {
        try {
            save();
            return Outcome::Saved;
        } catch (const SaveConflict& conflict) {
            if (on_conflict)
                on_conflict(conflict);
            switch (ask(supplier_id, conflict)) {
            case ConflictDialog::Choice::KeepOwn:
                continue;
            case ConflictDialog::Choice::TakeStored:
                return Outcome::TookStored;
            case ConflictDialog::Choice::Undecided:
                return Outcome::Undecided;
            }
        }
    }
}

ConflictDialog::Choice ConflictRetry::ask(qint64, const SaveConflict& conflict) const
{
    // The row is gone, or nothing differs any more: only the refusal is left to tell.
    if (conflict.fields().isEmpty()) {
        Prompt::warning(window_, QStringLiteral("Gleichzeitige Änderung"), conflict.message());
        return ConflictDialog::Choice::Undecided;
    }
    ConflictDialog dialog(conflict.fields(), window_);
    Prompt::exec(dialog);
    const ConflictDialog::Choice choice = dialog.values().choice;
    switch (choice) {
    case ConflictDialog::Choice::KeepOwn:
        // The next save checks against what the box showed: a change made
        // while it was open stops that save and shows the box again.
        service_.keep_own_version(conflict);
        break;
    case ConflictDialog::Choice::TakeStored:
        // Typed text is never lost: it waits in the clipboard.
        QApplication::clipboard()->setText(ConflictDialog::own_text(conflict.fields()));
        window_->statusBar()->showMessage(QStringLiteral("Deine Fassung liegt in der Zwischenablage."), 10000);
        break;
    case ConflictDialog::Choice::Undecided:
        window_->statusBar()->showMessage(QStringLiteral("Nicht gespeichert: deine Änderung bleibt stehen."), 10000);
        break;
    }
    return choice;
}

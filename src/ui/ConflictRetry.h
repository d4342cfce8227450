#pragma once

#include "common/SaveConflict.h"
#include "ui/dialogs/ConflictDialog.h"

#include <QtGlobal>

#include <functional>

class QMainWindow;
class SupplierService;

// A save that another workstation's change came before: both versions are
// shown and the user decides. Keeping the own version saves again, checked
// against the values the box showed, so a third change still stops it.
class ConflictRetry final {
public:
    enum class Outcome { Saved, TookStored, Undecided };

    ConflictRetry(QMainWindow* window, SupplierService& service) : window_(window), service_(service) {}

    // Runs `save` until it goes through or the user gives up the own version.
    // `on_conflict` hears of each conflict before the user is asked. Any
    // other error of `save` goes to the caller.
    Outcome save(qint64 supplier_id, const std::function<void()>& save,
                 const std::function<void(const SaveConflict&)>& on_conflict = {}) const;

    // KeepOwn has taken the shown values as seen; TakeStored has put the own text
    // into the clipboard and the caller shows the stored values.
    ConflictDialog::Choice ask(qint64 supplier_id, const SaveConflict& conflict) const;

private:
    QMainWindow* window_;
    SupplierService& service_;
};

#pragma once

#include "common/SaveConflict.h"

#include <QDialog>
#include <QVector>

class QDialogButtonBox;
class QPlainTextEdit;
class QPushButton;

// Another workstation saved the same fields first: both versions side by
// side, and the user decides which one stays. The own text stays selectable
// for copying whatever the choice.
class ConflictDialog final : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Undecided, KeepOwn, TakeStored };
    struct Values {
        Choice choice = Choice::Undecided;
    };

    explicit ConflictDialog(const QVector<SaveConflict::Field>& fields, QWidget* parent = nullptr);

    Values values() const { return values_; }

    // The German name of a column as the window labels it.
    static QString field_label(const QString& column);
    // "Name: text" lines of the own version, for the clipboard.
    static QString own_text(const QVector<SaveConflict::Field>& fields);

    QDialogButtonBox* buttons = nullptr;
    QPushButton* keep_own_button = nullptr;
    QPushButton* take_stored_button = nullptr;
    // Per field, in the order given: own_<column> and stored_<column>.
    QVector<QPlainTextEdit*> own_edits;
    QVector<QPlainTextEdit*> stored_edits;

private:
    Values values_;
};

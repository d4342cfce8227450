#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

// Names one or more files and the type, validity dates and label they share.
class UploadDialog final : public QDialog {
    Q_OBJECT
public:
    struct Values {
        QString typ;        // the FileType value of the chosen entry
        QStringList paths;  // the non-blank pieces between ";", each exactly as written
        QString gueltig_ab; // "yyyy-MM-dd", whatever the field's display format
        QString label;      // trimmed
        // "yyyy-MM-dd" of the last valid day; no value when the document has no end.
        std::optional<QString> gueltig_bis;
    };

    explicit UploadDialog(QWidget* parent = nullptr);

    Values values() const;
    // The action of "Datei wählen": a choice replaces the field, a cancel keeps it.
    void pick_file();

    QComboBox* typ_combo = nullptr;
    QWidget* path_row = nullptr;
    QLineEdit* path_edit = nullptr;
    QPushButton* browse_btn = nullptr;
    QDateEdit* gueltig_edit = nullptr;
    // "Gültig bis": the date counts only while the box is ticked.
    QWidget* gueltig_bis_row = nullptr;
    QCheckBox* gueltig_bis_check = nullptr;
    QDateEdit* gueltig_bis_edit = nullptr;
    QLineEdit* label_edit = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

#pragma once

#include "services/ArchiveCheck.h"

#include <QDialog>

class QLabel;
class QTableWidget;

// The findings of "Archiv prüfen": supplier, type, label, file and what is wrong.
class ArchiveCheckDialog final : public QDialog {
    Q_OBJECT
public:
    ArchiveCheckDialog(QWidget* parent, const ArchiveCheckResult& result);

    QLabel* summary_label = nullptr;
    QTableWidget* findings_table = nullptr;
};

#pragma once

#include "services/Retention.h"

#include <QDialog>
#include <QMap>

class QCheckBox;
class QSpinBox;

// The admin's settings of how long documents are kept.
class RetentionDialog final : public QDialog {
    Q_OBJECT
public:
    RetentionDialog(QWidget* parent, const RetentionPolicy& policy);

    RetentionPolicy policy() const;

    QCheckBox* enabled_check = nullptr;
    // By type key: allgemein, preisliste_einkauf, preisliste_verkauf.
    QMap<QString, QSpinBox*> years_spins;
};

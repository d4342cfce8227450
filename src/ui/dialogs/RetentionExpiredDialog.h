#pragma once

#include "services/Retention.h"

#include <QDialog>
#include <QHash>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The documents whose retention period has ended; the admin ticks which to
// delete and gives a reason, which the change log keeps.
class RetentionExpiredDialog final : public QDialog {
    Q_OBJECT
public:
    // `names`: supplier names by id.
    RetentionExpiredDialog(QWidget* parent, const QVector<KeptDocument>& documents,
                           const QHash<qint64, QString>& names);

    // The file ids of the ticked rows.
    QVector<qint64> chosen_ids() const;
    QString reason() const;

    QTableWidget* documents_table = nullptr;
    QLineEdit* reason_edit = nullptr;
    QLabel* summary_label = nullptr;
    QPushButton* delete_button = nullptr;

private:
    void update_button();
    QVector<KeptDocument> documents_;
};

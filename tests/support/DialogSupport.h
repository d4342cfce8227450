#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTextEdit>
#include <QVariantMap>
#include <QtTest>

#include <functional>

enum class Press { Ok, Cancel };

namespace dialog_support_detail {

// Records a failure of the running test; the dialog is then rejected.
inline int fail(const QString& message)
{
    // Through qVerify, so that an expected failure of a test can cover it.
    QTest::qVerify(false, "dialog answered", qPrintable(message), __FILE__, __LINE__);
    return QDialog::Rejected;
}

// Empty when the value was set, else what went wrong.
inline QString set_field(QWidget* field, const QVariant& value)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->setText(value.toString());
    } else if (auto* text = qobject_cast<QTextEdit*>(field)) {
        text->setPlainText(value.toString());
    } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
        int index = combo->findData(value);
        if (index < 0)
            index = combo->findText(value.toString());
        if (index < 0)
            return QStringLiteral("no entry ") + value.toString();
        combo->setCurrentIndex(index);
    } else if (auto* check = qobject_cast<QCheckBox*>(field)) {
        check->setChecked(value.toBool());
    } else if (auto* date = qobject_cast<QDateEdit*>(field)) {
        if (!value.toDate().isValid())
            return QStringLiteral("no valid date");
        date->setDate(value.toDate());
    } else {
        return QStringLiteral("a field of an unknown kind");
    }
    return QString();
}

} // namespace dialog_support_detail

// Answers a dialog queued through Prompt::queue_dialog the way a user would:
// fills the fields named by objectName (line edit: text, text edit: plain
// text, combo box: the entry with this data, else with this text, check box:
// ticked or not, date edit: the date), runs `before_press`, then presses OK or Cancel. A field that is
// missing or cannot take the value fails the running test.
inline std::function<int(QDialog&)> answer_dialog(const QVariantMap& fields, Press press = Press::Ok,
                                                  std::function<void(QDialog&)> before_press = {})
{
    return [fields, press, before_press](QDialog& dialog) {
        using dialog_support_detail::fail;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            const QList<QWidget*> found = dialog.findChildren<QWidget*>(it.key());
            if (found.size() != 1)
                return fail(
                    QStringLiteral("%1: %2 fields named %3").arg(dialog.objectName()).arg(found.size()).arg(it.key()));
            const QString problem = dialog_support_detail::set_field(found.first(), it.value());
            if (!problem.isEmpty())
                return fail(dialog.objectName() + QLatin1String(": ") + it.key() + QLatin1String(": ") + problem);
        }
        if (before_press)
            before_press(dialog);
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
        if (!buttons)
            return fail(dialog.objectName() + QLatin1String(": no buttons"));
        buttons->button(press == Press::Ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        return dialog.result();
    };
}

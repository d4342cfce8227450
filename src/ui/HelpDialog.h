#pragma once

#include <QDialog>
#include <QString>
#include <QVector>

class QLineEdit;
class QListWidget;
class QTextBrowser;

// The help window: fixed topics, searchable by title and by the text a reader sees.
class HelpDialog : public QDialog {
    Q_OBJECT
public:
    struct Topic {
        QString title;
        QString html;
    };

    explicit HelpDialog(QWidget* parent = nullptr);

    static const QVector<Topic>& topics();
    // What the reader sees of the HTML, lower-cased; the markup is never searched.
    static QString plain_text(const QString& html);

    void populate(const QString& query = QString());
    void load_current();

    QLineEdit* search_input = nullptr;
    QListWidget* topics_list = nullptr;
    QTextBrowser* content_view = nullptr;
};

#pragma once

#include "TestSupport.h"

#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QStringList>
#include <QTableWidget>
#include <QTreeWidget>

#include <SQLiteCpp/SQLiteCpp.h>

// A window in its own fresh working folder.
struct Session {
    TempWorkdir dir;
    MainWindow w;
};

// Adds an account of role "viewer" to the window's database file.
inline void add_viewer(const QString& name, const QString& password)
{
    SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
    SQLite::Statement st(db, "INSERT INTO users (username, password_hash, role) VALUES (?, ?, 'viewer')");
    st.bind(1, name.toStdString());
    st.bind(2, Database::_hash_password(password).toStdString());
    st.exec();
}

// Logs an account in the way the login dialog does.
inline bool login_as(MainWindow& w, const QString& user, const QString& password)
{
    if (!w.service->login(user, password))
        return false;
    w.set_admin_mode(true, user);
    return true;
}

inline bool login_admin(MainWindow& w)
{
    return login_as(w, QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
}

// A collapsed section disables its content, so tests that click inside expand it first.
inline void expand_sections(MainWindow& w, const QStringList& object_names)
{
    for (const QString& name : object_names)
        if (auto* section = w.findChild<QGroupBox*>(name))
            section->setChecked(true);
}

// Uploads a small document for the supplier through the service (admin must be logged in).
inline FileRecord upload_doc(MainWindow& w, qint64 supplier_id, const QString& typ, const QString& name,
                             const std::optional<QString>& gueltig_ab, const std::optional<QString>& label)
{
    const QString source = write_file(QStringLiteral("sources/") + name, name.toUtf8());
    return w.service->upload_file(supplier_id, typ, source, gueltig_ab, QStringLiteral("admin"), label);
}

inline QStringList list_texts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

inline QStringList column_texts(const QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

inline QStringList tree_column(const QTreeWidget* tree, int column)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(column);
    return texts;
}

// "title|text" of everything shown since recording started.
inline QStringList shown_boxes()
{
    QStringList boxes;
    for (const Prompt::Shown& s : Prompt::shown())
        boxes << s.kind + QLatin1Char('|') + s.title + QLatin1Char('|') + s.text;
    return boxes;
}

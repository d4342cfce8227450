#pragma once

#include "TestSupport.h"

#include "db/PgDatabase.h"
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

#include "PgTestSupport.h"

// Window suites built with LR_SERVER_TESTS run their windows on a PostgreSQL
// server: the settings file of each fresh folder names an emptied database.
#ifdef LR_SERVER_TESTS

#include <QSaveFile>

constexpr bool kOnServer = true;

inline PgTestServer& window_server()
{
    static PgTestServer server;
    return server;
}

// The working folder's settings name `conninfo` as the server.
inline bool point_settings_at(const QString& conninfo)
{
    QDir().mkpath(QStringLiteral("data"));
    QSaveFile settings(QStringLiteral("data/settings.json"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("{\"server\": \"" + conninfo.toUtf8() + "\"}\n");
    return settings.commit();
}

// Points the working folder's data at the emptied test database; copies of
// opened documents go into the folder too.
struct ServerFolder {
    ServerFolder()
    {
        window_server().reset();
        point_settings_at(window_server().conninfo());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir::current().filePath(QStringLiteral("cache"))));
    }
};

// In init(): skips the test without a server.
#define LR_REQUIRE_BACK_END()                                                                                    \
    do {                                                                                                         \
        if (!window_server().available())                                                                        \
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + window_server().why_not()));             \
    } while (false)
// In a test that looks at the data folder's files: the server keeps none.
#define LR_SKIP_ON_SERVER(reason) QSKIP(reason)
#else
constexpr bool kOnServer = false;
struct ServerFolder {};
#define LR_REQUIRE_BACK_END() \
    do {                      \
    } while (false)
#define LR_SKIP_ON_SERVER(reason) \
    do {                          \
    } while (false)
#endif

// A fresh working folder for a window, on the back end the suite is built for.
struct WindowFolder : TempWorkdir {
    ServerFolder server;
};

// A window in its own fresh working folder.
struct TestWindow {
    WindowFolder dir;
    MainWindow w;
};

// Adds an account of role "viewer" to the window's database.
inline void add_viewer(const QString& name, const QString& password)
{
#ifdef LR_SERVER_TESTS
    window_server().sql().exec("INSERT INTO users (username, password_hash, role) VALUES ($1, $2, 'viewer')",
                               {pg_text(name), pg_text(Database::_hash_password(password))});
#else
    SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
    SQLite::Statement st(db, "INSERT INTO users (username, password_hash, role) VALUES (?, ?, 'viewer')");
    st.bind(1, name.toStdString());
    st.bind(2, Database::_hash_password(password).toStdString());
    st.exec();
#endif
}

// Logs an account in the way the login dialog does.
inline bool login_as(MainWindow& w, const QString& user, const QString& password)
{
    if (!w.service->login(user, password))
        return false;
    w.set_admin_mode(true, user);
    return true;
}

// The name and password of the register's admin for the window: the account
// "admin" of the data folder, or on a server a person login of the test
// process with the right "admin" there, made through the window's own
// connection (the test server's superuser).
inline QPair<QString, QString> admin_account(MainWindow& w)
{
    if (!w.service->is_on_server())
        return {QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)};
#ifdef LR_SERVER_TESTS
    // The test server's own connection, whatever login the window uses.
    return {window_server().person(), TestPeople::password()};
#else
    // The grants need the window's first connection, not a person's.
    w.service->logout();
    return {TestPeople::person(w.service->store().server_database()->connection()), TestPeople::password()};
#endif
}

inline bool login_admin(MainWindow& w)
{
    const QPair<QString, QString> admin = admin_account(w);
    return login_as(w, admin.first, admin.second);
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

// The stored bytes of a document: the archived file, or a copy fetched from the server.
inline QByteArray stored_content(MainWindow& w, const FileRecord& record)
{
    return read_file(w.service->local_document(record.text_or_empty(QStringLiteral("path"))));
}

// Whether a record's document is still kept: its file in the archive, its large object on the server.
inline bool document_kept(const FileRecord& record)
{
    const QString path = record.text_or_empty(QStringLiteral("path"));
#ifdef LR_SERVER_TESTS
    const std::optional<quint32> oid = PgDatabase::content_oid(path);
    return oid && window_server().sql().scalar("SELECT count(*) FROM pg_largeobject_metadata WHERE oid = $1::oid",
                                               {pg_int(*oid)}) == QStringLiteral("1");
#else
    return QFileInfo::exists(path);
#endif
}

// Removes a record's document behind the program's back.
inline void lose_document(const FileRecord& record)
{
    const QString path = record.text_or_empty(QStringLiteral("path"));
#ifdef LR_SERVER_TESTS
    window_server().sql().exec("SELECT lo_unlink($1::oid)", {pg_int(PgDatabase::content_oid(path).value_or(0))});
#else
    QFile::remove(path);
#endif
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

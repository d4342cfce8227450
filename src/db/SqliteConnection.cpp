/*
 * Runs statements on a SQLite file and turns result rows into Records. Both query and exec get a
 * compiled statement, bind the values, step it and reset it on leaving. Outside a transaction the
 * statement lives for one call; after begin it is kept under its SQL text and reused until commit
 * or rollback empties the store.
 */
#include "db/SqliteConnection.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

namespace {

void bind_all(SQLite::Statement& st, const SqlValues& params)
{
    // SQLite counts parameters from 1 and the list from 0. The temporary string may vanish at once
    // because bind copies the text, and bind without a value sets NULL.
    for (int i = 0; i < params.size(); ++i) {
        const SqlValue& v = params.at(i);
        if (const QString* text = std::get_if<QString>(&v))
            st.bind(i + 1, text->toStdString());
        else if (const qint64* number = std::get_if<qint64>(&v))
            st.bind(i + 1, static_cast<int64_t>(*number));
        else
            st.bind(i + 1);
    }
}

// The column names are shared by every row of a result.
Record read_row(SQLite::Statement& st, const QStringList& columns)
{
    const int n = columns.size();
    QVector<QVariant> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) {
        const SQLite::Column col = st.getColumn(i);
        // SQLite types each value rather than the column, so one column can give different kinds
        // of QVariant from row to row.
        switch (col.getType()) {
        case SQLITE_NULL:
            values.append(QVariant());
            break;
        case SQLITE_INTEGER:
            values.append(QVariant(static_cast<qlonglong>(col.getInt64())));
            break;
        case SQLITE_FLOAT:
            values.append(QVariant(col.getDouble()));
            break;
        case SQLITE_BLOB:
            // The bytes are copied, since SQLite's pointer is valid only until the next step.
            values.append(QVariant(QByteArray(static_cast<const char*>(col.getBlob()), col.getBytes())));
            break;
        default:
            // By length: a text may hold a NUL, and cut there it would match nothing.
            values.append(QVariant(QString::fromUtf8(col.getText(), col.getBytes())));
            break;
        }
    }
    return Record(columns, values);
}

} // namespace

SqliteConnection::SqliteConnection(const QString& path)
    : SqlConnection(SqlDialect::sqlite()),
      db_(std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000))
{
}

SqliteConnection::~SqliteConnection()
{
    // Statements before their database.
    prepared_.clear();
}

SQLite::Statement& SqliteConnection::prepared(const QString& sql, std::unique_ptr<SQLite::Statement>& single)
{
    std::string text = sql.toStdString();
    if (!in_transaction_) {
        // The caller owns this statement through `single`, so the returned reference lasts as long
        // as that pointer.
        single = std::make_unique<SQLite::Statement>(*db_, text);
        return *single;
    }
    auto it = prepared_.find(text);
    if (it == prepared_.end()) {
        auto statement = std::make_unique<SQLite::Statement>(*db_, text);
        it = prepared_.emplace(std::move(text), std::move(statement)).first;
    } else {
        // The reset comes first because SQLite refuses to bind to a statement still in progress.
        // Clearing then keeps values of the previous run from reaching parameters that this run
        // leaves unbound.
        it->second->reset();
        it->second->clearBindings();
    }
    return *it->second;
}

void SqliteConnection::forget_prepared()
{
    in_transaction_ = false;
    prepared_.clear();
}

namespace {

// A reused statement lets go of its read as soon as it is done, failed or not.
struct ResetAfter {
    SQLite::Statement& st;
    ~ResetAfter()
    {
        // Resetting reports a failed step's error again, and an exception leaving a destructor
        // would end the program.
        try {
            st.reset();
        } catch (const std::exception&) {
            // The error was thrown by the step already.
        }
    }
};

} // namespace

QVector<Record> SqliteConnection::query(const QString& sql, const SqlValues& params)
{
    std::unique_ptr<SQLite::Statement> single;
    SQLite::Statement& st = prepared(sql, single);
    // Declared after `single`, so it is destroyed earlier and resets a statement that still
    // exists.
    const ResetAfter done{st};
    bind_all(st, params);
    QVector<Record> rows;
    QStringList columns;
    while (st.executeStep()) {
        // Names are read once, at the first row; an empty result never needs them.
        if (columns.isEmpty())
            for (int i = 0; i < st.getColumnCount(); ++i)
                columns << QString::fromUtf8(st.getColumnName(i));
        rows << read_row(st, columns);
    }
    return rows;
}

void SqliteConnection::exec(const QString& sql, const SqlValues& params)
{
    std::unique_ptr<SQLite::Statement> single;
    SQLite::Statement& st = prepared(sql, single);
    const ResetAfter done{st};
    bind_all(st, params);
    st.exec();
}

qint64 SqliteConnection::last_insert_id()
{
    // Rows inserted by triggers do not disturb this id: SQLite restores it when the trigger ends.
    return db_->getLastInsertRowid();
}

void SqliteConnection::begin()
{
    db_->exec("BEGIN");
    // Set only once BEGIN has succeeded, so a failed begin leaves statements prepared singly.
    in_transaction_ = true;
}

void SqliteConnection::commit()
{
    // Kept statements are finalized before the transaction ends, so none of them can still hold a
    // read open at COMMIT.
    forget_prepared();
    db_->exec("COMMIT");
}

void SqliteConnection::rollback()
{
    forget_prepared();
    db_->exec("ROLLBACK");
}

/*
 * Stores tables in an SQLite file. TableDatabase opens the connection in WAL mode with full
 * syncing, and every failure comes out as a TableError carrying the SQLite code. prepare returns a
 * Statement: bind values (1-based), then step through rows, read columns by index, and reset to
 * reuse it. A Transaction begins when constructed and rolls back when destroyed unless commit
 * succeeded. FrequencyList builds the Freqlist table with its indexes on first open, and reads,
 * adds, changes and deletes entries by rowid, cutting text to the column widths.
 */
#include "storage/table_database.h"

#include <sqlite3.h>

namespace tellur::storage {

namespace {

std::string quoted(const std::string& name)
{
    // Turns a name into a double-quoted SQL identifier for the CREATE statements.
    return "\"" + name + "\"";
}

std::string declaredType(const FieldDef& f)
{
    switch (f.kind) {
    case FieldDef::Kind::Text:
        // A Text field of width 15 is declared as "CHAR(15)".
        return "CHAR(" + std::to_string(f.width) + ")";
    case FieldDef::Kind::DateTime:
        return "DATETIME";
    case FieldDef::Kind::Integer:
        return "INTEGER";
    case FieldDef::Kind::Float:
        return "FLOAT";
    case FieldDef::Kind::Memo:
        return "TEXT(" + std::to_string(f.width) + ")";
    }
    // Reached only for a kind value outside the five listed.
    return "TEXT";
}

} // namespace

TableDatabase::TableDatabase(const std::filesystem::path& file, bool create) : m_file(file)
{
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    // Without create, a missing file fails here instead of being made.
    int rc = sqlite3_open_v2(file.string().c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when the open fails, so the message is taken from it
        // when present and the handle is closed.
        std::string msg = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw TableError(file.string() + ": " + msg, rc);
    }
    // Makes result codes, and therefore TableError codes, the extended ones.
    sqlite3_extended_result_codes(m_db, 1);
    // Waits up to 5 seconds for another connection's lock before reporting busy.
    sqlite3_busy_timeout(m_db, 5000);
    try {
        // Reading the schema is where a foreign or damaged file shows itself.
        exec("PRAGMA schema_version");
        Statement mode = prepare("PRAGMA journal_mode=WAL");
        if (!mode.step() || mode.text(0) != "wal")
            throw TableError(file.string() + ": cannot switch to WAL mode", SQLITE_CANTOPEN);
        exec("PRAGMA synchronous=FULL");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle is closed here before
        // rethrowing.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

TableDatabase::~TableDatabase()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void TableDatabase::exec(const std::string& sql)
{
    char* err = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // The message is copied before sqlite3_free releases the buffer SQLite allocated.
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw TableError(m_file.string() + ": " + msg, rc);
    }
}

Statement TableDatabase::prepare(const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    // Length −1 reads up to the terminating NUL; only the first statement in sql is compiled.
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw TableError(m_file.string() + ": " + sqlite3_errmsg(m_db), rc);
    return Statement(m_db, stmt);
}

bool TableDatabase::hasTable(const std::string& table)
{
    Statement s = prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    s.bind(1, table);
    // A single row means the table exists.
    return s.step();
}

std::vector<std::string> TableDatabase::columns(const std::string& table)
{
    std::vector<std::string> cols;
    Statement s = prepare("SELECT name FROM pragma_table_info(?)");
    s.bind(1, table);
    // One row per column, in declaration order.
    while (s.step())
        cols.push_back(s.text(0));
    return cols;
}

void TableDatabase::createTable(const std::string& table, const std::vector<FieldDef>& fields,
                                const std::vector<IndexDef>& indexes)
{
    std::string sql = "CREATE TABLE " + quoted(table) + " (";
    for (std::size_t i = 0; i < fields.size(); ++i)
        sql += (i ? ", " : "") + quoted(fields[i].name) + " " + declaredType(fields[i]) + " NOT NULL";
    sql += ")";
    // The table and its indexes are made in one transaction, so an exception from any exec rolls
    // all of them back.
    Transaction t(*this);
    exec(sql);
    for (const IndexDef& ix : indexes) {
        std::string cols;
        for (std::size_t i = 0; i < ix.fields.size(); ++i)
            cols += (i ? ", " : "") + quoted(ix.fields[i]) + (ix.caseInsensitive ? " COLLATE NOCASE" : "");
        exec("CREATE INDEX " + quoted(ix.name) + " ON " + quoted(table) + " (" + cols + ")");
    }
    t.commit();
}

std::int64_t TableDatabase::changes() const
{
    // Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
    return sqlite3_changes(m_db);
}

void TableDatabase::setBusyTimeoutMs(int ms)
{
    sqlite3_busy_timeout(m_db, ms);
}

Transaction::Transaction(TableDatabase& db, bool immediate) : m_db(db)
{
    // BEGIN IMMEDIATE takes the write lock at once; plain BEGIN waits until the first write.
    m_db.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (m_open) {
        try {
            // Errors are swallowed because a destructor that throws during unwinding would
            // terminate the program.
            m_db.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Cleared only after COMMIT succeeds. If COMMIT throws, the destructor still rolls back.
    m_open = false;
}

Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void Statement::check(int rc, const char* what) const
{
    if (rc != SQLITE_OK)
        throw TableError(std::string(what) + ": " + sqlite3_errmsg(m_db), rc);
}

Statement& Statement::bind(int index, const std::string& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as the results of cut can
    // be bound.
    check(sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT), "bind");
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(m_stmt, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value), "bind");
    return *this;
}

bool Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Anything other than a row or the end of the results, such as a constraint failure or a busy
    // database, throws.
    throw TableError(std::string("step: ") + sqlite3_errmsg(m_db), rc);
}

void Statement::run()
{
    // Steps through every row, ignoring them, until the statement is done.
    while (step()) {}
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // Clearing the bindings means a value not bound again is NULL, not the previous one.
    sqlite3_clear_bindings(m_stmt);
}

std::string Statement::text(int column) const
{
    const unsigned char* t = sqlite3_column_text(m_stmt, column);
    // A NULL column reads as an empty string. The byte count keeps any embedded NUL, and it is
    // requested after the text, as SQLite requires.
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
             : std::string();
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

// ---------------------------------------------------------------------------------------------

namespace {

const char* kFreqTable = "Freqlist";

std::string cut(const std::string& s, std::size_t width)
{
    // Cuts to the column width, counted in bytes: "ABC" with width 1 becomes "A".
    return s.substr(0, width);
}

} // namespace

FrequencyList::FrequencyList(const std::filesystem::path& stationFolder) : m_db(stationFolder / kFileName, true)
{
    // Only a file without the table gets one, so an existing Freqlist keeps its data.
    if (!m_db.hasTable(kFreqTable)) {
        using K = FieldDef::Kind;
        m_db.createTable(
            kFreqTable, {{"Freq", K::Text, 15}, {"Radio", K::Text, 1}, {"Descript", K::Text, 64}},
            {{"Findex", {"Freq"}, false}, {"Rindex", {"Radio", "Freq"}, true}, {"Dindex", {"Descript", "Freq"}, true}});
    }
}

std::vector<FrequencyEntry> FrequencyList::entries(Order order)
{
    // Indexed by the Order value. rowid breaks ties, so equal keys keep their insertion order.
    static const char* kOrderBy[] = {" ORDER BY rowid", " ORDER BY Freq, rowid",
                                     " ORDER BY Radio COLLATE NOCASE, Freq COLLATE NOCASE, rowid",
                                     " ORDER BY Descript COLLATE NOCASE, Freq COLLATE NOCASE, rowid"};
    Statement s = m_db.prepare(std::string("SELECT rowid, Freq, Radio, Descript FROM Freqlist") +
                               kOrderBy[static_cast<int>(order)]);
    std::vector<FrequencyEntry> out;
    while (s.step())
        out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3)});
    return out;
}

std::int64_t FrequencyList::append(const FrequencyEntry& e)
{
    Statement s = m_db.prepare("INSERT INTO Freqlist (Freq, Radio, Descript) VALUES (?, ?, ?)");
    s.bind(1, cut(e.freq, 15)).bind(2, cut(e.radio, 1)).bind(3, cut(e.descript, 64)).run();
    // The rowid of the row just inserted on this connection.
    return sqlite3_last_insert_rowid(m_db.handle());
}

void FrequencyList::update(const FrequencyEntry& e)
{
    Statement s = m_db.prepare("UPDATE Freqlist SET Freq = ?, Radio = ?, Descript = ? WHERE rowid = ?");
    // A rowid that matches no row changes nothing and raises no error.
    s.bind(1, cut(e.freq, 15)).bind(2, cut(e.radio, 1)).bind(3, cut(e.descript, 64)).bind(4, e.rowId).run();
}

void FrequencyList::remove(std::int64_t rowId)
{
    // Deleting an absent rowid is likewise not an error.
    m_db.prepare("DELETE FROM Freqlist WHERE rowid = ?").bind(1, rowId).run();
}

} // namespace tellur::storage

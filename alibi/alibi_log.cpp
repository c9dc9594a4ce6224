/*
 * Keeps chained records in an SQLite file and reads them back. Both open functions check the path,
 * open the database, identify it by its application id and version, and load the chain's kind from
 * meta before the caller gets a Log. append() then reads the last number and hash, computes the
 * next hash with m_chain and inserts the row, all under one write lock. The reading methods turn
 * rows into entries without recomputing the hashes, which is left to the caller. SQLite's failures
 * are worded by failure() and handed back in error.
 */
#include "alibi_log.h"

#include <QDateTime>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>
#include <thread>

namespace p03::alibi {

namespace {

// The number is the table's key, so a second row with the same number is refused. Only gross, tare
// and net may be NULL, as they are the optional values of a record.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS meta(\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS weighings(\n"
    "  number INTEGER PRIMARY KEY,\n"
    "  time TEXT NOT NULL,\n"
    "  gateway TEXT NOT NULL,\n"
    "  port TEXT NOT NULL,\n"
    "  port_name TEXT NOT NULL,\n"
    "  gross TEXT,\n"
    "  tare TEXT,\n"
    "  net TEXT,\n"
    "  unit TEXT NOT NULL,\n"
    "  flags TEXT NOT NULL,\n"
    "  frames BLOB NOT NULL,\n"
    "  checksum TEXT NOT NULL,\n"
    "  program TEXT NOT NULL,\n"
    "  previous_hash TEXT NOT NULL,\n"
    "  hash TEXT NOT NULL\n"
    ");\n";

// entryFrom() reads these columns by position, so the order here and the indexes there must change
// together.
const char kColumns[] =
    "number, time, gateway, port, port_name, gross, tare, net, unit, flags, frames, checksum, program, "
    "previous_hash, hash";

// SQLite's words for what went wrong, with the system's where it has them ("disk I/O error (File
// too large)"), and ours where the user has something to do.
QString failure(sqlite3* db, int code, std::chrono::milliseconds lockWait = {})
{
    // An extended code carries its primary code in the low byte: SQLITE_IOERR_WRITE is 778, and
    // 778 & 0xff is 10, SQLITE_IOERR. The tests on primary therefore hold whether or not extended
    // codes are switched on.
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        return QStringLiteral("locked by another program (waited %1 s for it to let go): %2")
            .arg(static_cast<double>(lockWait.count()) / 1000.0)
            .arg(QString::fromUtf8(sqlite3_errstr(code)));
    }
    if (primary == SQLITE_NOTADB)
        return QStringLiteral("not an alibi log (it is no SQLite database)");
    if (primary == SQLITE_CORRUPT)
        return QStringLiteral("the file is damaged (%1): what it holds cannot be read, take it from a backup")
            .arg(QString::fromUtf8(sqlite3_errstr(code)));
    // The message belongs to the latest call on the connection, so failure() has to run before a
    // ROLLBACK or any other statement replaces it. Without a connection only the general text for
    // the code is left.
    QString text = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    // The system's error number is added only for codes that come from file access; with other
    // codes it may be left from something unrelated.
    const int system = db ? sqlite3_system_errno(db) : 0;
    if (system != 0 && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN))
        text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(system)));
    else if (primary == SQLITE_FULL || code == SQLITE_IOERR_WRITE)
        text += QStringLiteral(" (a write failed: the disk may be full, or the file may not grow; what was being "
                               "written is not in the log)");
    return text;
}

// Owns one prepared statement and remembers the code of its last prepare or step. Parameters count
// from 1 and columns from 0, as in SQLite. The results of the bind calls are not kept, so code()
// speaks of prepare and step only.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_code = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_code == SQLITE_OK || m_code == SQLITE_ROW || m_code == SQLITE_DONE; }
    int code() const { return m_code; }
    // SQLITE_ROW, SQLITE_DONE or a failure.
    int step()
    {
        m_code = sqlite3_step(m_stmt);
        return m_code;
    }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy. Callers pass temporaries, such as the
        // result of utcText(), which are gone before step() runs.
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, const std::optional<std::string>& v)
    {
        if (v)
            bind(i, *v);
        else
            sqlite3_bind_null(m_stmt, i);
    }
    void bindBlob(int i, const std::string& v)
    {
        sqlite3_bind_blob(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    std::int64_t integer(int i) const { return sqlite3_column_int64(m_stmt, i); }
    bool isNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
    // Text or blob, byte for byte, whatever the column's type (a hand-made row may hold anything).
    std::string bytes(int i) const
    {
        // The pointer is fetched before the size, the order SQLite asks for, since fetching the
        // value may convert it and change its length. The pointer is null for NULL and for an
        // empty blob; both give an empty string, and isNull() tells them apart.
        const void* data = sqlite3_column_blob(m_stmt, i);
        const int size = sqlite3_column_bytes(m_stmt, i);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
    }
    std::optional<std::string> optionalText(int i) const
    {
        return isNull(i) ? std::nullopt : std::optional<std::string>(bytes(i));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_code = SQLITE_OK;
};

bool exec(sqlite3* db, const char* sql, QString& error, std::chrono::milliseconds lockWait = {})
{
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        error = failure(db, code, lockWait);
        return false;
    }
    return true;
}

// Expects a statement that stands on a row and selects kColumns. It does not fail: values that
// cannot be interpreted get a stand-by value, and the two hashes are taken over as text,
// unchecked.
Entry entryFrom(const Statement& s)
{
    Entry e;
    e.number = s.integer(0);
    // A time that does not read back is kept as the epoch; its hash then fails, as it should.
    e.record.time = fromUtcText(s.bytes(1)).value_or(std::chrono::system_clock::time_point{});
    e.record.gateway = s.bytes(2);
    e.record.port = s.bytes(3);
    e.record.portName = s.bytes(4);
    e.record.gross = s.optionalText(5);
    e.record.tare = s.optionalText(6);
    e.record.net = s.optionalText(7);
    e.record.unit = s.bytes(8);
    e.record.flags = s.bytes(9);
    e.record.frames = s.bytes(10);
    // An unknown name is read as None, so a hash recomputed from the entry covers "none" and not
    // the text in the row.
    e.record.checksum = checksumFromName(s.bytes(11)).value_or(Checksum::None);
    e.record.program = s.bytes(12);
    e.previousHash = s.bytes(13);
    e.hash = s.bytes(14);
    return e;
}

// What is wrong with the file at path before SQLite opens it: a directory or a device is none.
bool plainFileOrNone(const QString& path, bool mustExist, QString& error)
{
    // A missing file passes when mustExist is false, because SQLite is then to create it. An
    // existing empty file passes too and is recognised as fresh later, by identify().
    const QFileInfo info(path);
    if (!info.exists()) {
        if (mustExist)
            error = QStringLiteral("No such file or directory");
        return !mustExist;
    }
    if (info.isDir()) {
        error = QStringLiteral("it is a directory, not an alibi log");
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("it is not a regular file, not an alibi log");
        return false;
    }
    return true;
}

}  // namespace

std::string toHex(const QByteArray& bytes)
{
    return bytes.toHex().toStdString();
}

std::optional<QByteArray> fromHex(const std::string& hex, int bytes)
{
    // For the 32 bytes of a hash this asks for exactly 64 characters. The check of each character
    // is needed because QByteArray::fromHex() skips what is not a hex digit instead of failing.
    // Capitals are refused as well: toHex() writes small letters, and hashes are looked up by
    // their text.
    if (hex.size() != static_cast<std::size_t>(bytes) * 2)
        return std::nullopt;
    for (char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(QByteArray::fromStdString(hex));
}

Log::Log(sqlite3* db) : m_db(db) {}

Log::~Log()
{
    // The constructor takes the connection over, even one whose opening failed, since SQLite
    // usually gives a handle then too and it must be closed. A null handle does no harm here.
    sqlite3_close_v2(m_db);
}

// Sets m_keyed and, for a keyed chain, m_keyCheck. Names other than the two looked for, such as
// "created", are passed over. A missing "chain" row leaves the text empty, which ends in the
// unknown kind below.
bool Log::readMeta(QString& error)
{
    Statement s(m_db, "SELECT key, value FROM meta");
    if (!s.ok()) {
        error = QStringLiteral("not an alibi log (%1)").arg(failure(m_db, s.code()));
        return false;
    }
    std::string chain;
    std::string keyCheck;
    while (s.step() == SQLITE_ROW) {
        const std::string key = s.bytes(0);
        if (key == "chain")
            chain = s.bytes(1);
        else if (key == "key_check")
            keyCheck = s.bytes(1);
    }
    // The loop also ends on an error, so anything but SQLITE_DONE means that meta was not read to
    // its end and the values may be incomplete.
    if (s.code() != SQLITE_DONE) {
        error = failure(m_db, s.code());
        return false;
    }
    if (chain == "sha256") {
        m_keyed = false;
    } else if (chain == "hmac-sha256") {
        const auto check = fromHex(keyCheck, kHashBytes);
        if (!check) {
            error = QStringLiteral("its key_check is damaged (meta table): it is no longer a log that can be verified");
            return false;
        }
        m_keyed = true;
        m_keyCheck = *check;
    } else {
        error = QStringLiteral("its chain is of no kind this program knows (meta 'chain' is '%1')")
                    .arg(QString::fromStdString(chain).left(40));
        return false;
    }
    return true;
}

namespace {

// What the file is: an alibi log of our version (true), a file to make one in (empty of tables:
// true, fresh set), or neither (false, with why).
bool identify(sqlite3* db, bool& fresh, QString& error)
{
    // One statement, one view of the file: another process may be making the log meanwhile.
    Statement s(db, "SELECT (SELECT application_id FROM pragma_application_id), "
                    "(SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)");
    if (!s.ok() || s.step() != SQLITE_ROW) {
        error = failure(db, s.code());
        return false;
    }
    const std::int64_t id = s.integer(0), version = s.integer(1), tables = s.integer(2);
    // A new database has application id 0 and no tables. With id 0 but a table in it, it belongs
    // to something else and is refused below, so no schema is ever added to a foreign database.
    fresh = id == 0 && tables == 0;
    if (fresh)
        return true;
    if (id != kApplicationId) {
        error = QStringLiteral("not an alibi log (an SQLite database of something else)");
        return false;
    }
    if (version != kLayoutVersion) {
        error = QStringLiteral("an alibi log of version %1; this program knows version %2 only").arg(version).arg(kLayoutVersion);
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The log made ready for appending: WAL and full sync, and the tables made when the file is new.
// SQLITE_OK, or the code that failed with why in error (kNotALog for a file that is no log).
constexpr int kNotALog = -1;
int prepareForAppend(sqlite3* db, const QByteArray& key, const Chain& chain, QString& error)
{
    bool fresh = false;
    // identify() fails either on an SQLite error or on a file that is readable but no usable log.
    // In the second case the connection holds no error, and kNotALog is returned: -1 & 0xff is
    // 255, neither busy nor locked, so openForAppend() gives up at once.
    if (!identify(db, fresh, error))
        return sqlite3_errcode(db) == SQLITE_OK ? kNotALog : sqlite3_extended_errcode(db);
    const auto run = [&](const char* sql) {
        const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (code != SQLITE_OK)
            error = failure(db, code);
        return code;
    };
    // WAL is kept in the file; synchronous=FULL is this connection's: every commit is synced.
    if (int code = run("PRAGMA journal_mode=WAL"); code != SQLITE_OK)
        return code;
    if (int code = run("PRAGMA synchronous=FULL"); code != SQLITE_OK)
        return code;
    if (!fresh)
        return SQLITE_OK;
    // Another process may be making it at the same moment: the write lock decides who does.
    if (int code = run("BEGIN IMMEDIATE"); code != SQLITE_OK)
        return code;
    const auto rollback = [&](int code) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return code;
    };
    // The first look was taken without the lock, and another process may have made the log since.
    // If so, fresh is now false, the creation is skipped and COMMIT merely releases the lock.
    if (!identify(db, fresh, error))
        return rollback(kNotALog);
    if (fresh) {
        // Both values live in the database header and are part of the transaction, so a rollback
        // takes them back with the tables. Other processes see either a complete log or a file
        // still fresh.
        const std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationId)
                                    + "; PRAGMA user_version=" + std::to_string(kLayoutVersion) + ";";
        if (int code = run(pragmas.c_str()); code != SQLITE_OK)
            return rollback(code);
        if (int code = run(kSchema); code != SQLITE_OK)
            return rollback(code);
        const auto put = [&](const std::string& name, const std::string& value) {
            Statement st(db, "INSERT INTO meta(key, value) VALUES (?, ?)");
            st.bind(1, name);
            st.bind(2, value);
            if (st.step() == SQLITE_DONE)
                return SQLITE_OK;
            error = failure(db, st.code());
            return st.code();
        };
        int code = put("chain", key.isEmpty() ? "sha256" : "hmac-sha256");
        // The check value is stored only for a keyed chain. openForAppend() compares it later to
        // refuse a wrong key before a record is hashed with it.
        if (code == SQLITE_OK && !key.isEmpty())
            code = put("key_check", toHex(chain.keyCheck()));
        if (code == SQLITE_OK)
            code = put("created", utcText(std::chrono::system_clock::now()));
        if (code != SQLITE_OK)
            return rollback(code);
    }
    if (int code = run("COMMIT"); code != SQLITE_OK)
        return rollback(code);
    return SQLITE_OK;
}

}  // namespace

std::unique_ptr<Log> Log::openForAppend(const QString& path, const Options& options, QString& error)
{
    if (!plainFileOrNone(path, false, error))
        return nullptr;
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is given to a Log before the code is looked at, so every return from here on
    // closes it.
    std::unique_ptr<Log> log(new Log(db));
    if (code != SQLITE_OK) {
        error = failure(db, code);
        return nullptr;
    }
    log->m_lockWait = options.lockWait;
    log->m_chain = Chain(options.key);
    sqlite3_busy_timeout(db, static_cast<int>(options.lockWait.count()));
    sqlite3_extended_result_codes(db, 1);
    // Another process that makes the file or turns it to WAL at the same moment answers "busy"
    // at once, without the busy handler: tried again until the lock wait is over.
    const auto deadline = std::chrono::steady_clock::now() + options.lockWait;
    for (;;) {
        const int code = prepareForAppend(db, options.key, log->m_chain, error);
        if (code == SQLITE_OK)
            break;
        const int primary = code & 0xff;
        if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
            return nullptr;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The text is made anew to name the time waited: a lockWait of 5000 ms is shown as 5
            // s.
            error = failure(db, code, options.lockWait);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!log->readMeta(error))
        return nullptr;
    // The kind of chain is settled when the log is made, and the options must agree with it. A log
    // just made here passes these three tests, since its meta rows came from the same key.
    if (log->m_keyed && options.key.isEmpty()) {
        error = QStringLiteral("its chain is keyed (HMAC-SHA-256): it is appended to with its key (--alibi-key FILE)");
        return nullptr;
    }
    if (!log->m_keyed && !options.key.isEmpty()) {
        error = QStringLiteral("its chain is plain SHA-256, made without a key: a key cannot be given for it");
        return nullptr;
    }
    if (log->m_keyed && log->m_keyCheck != log->m_chain.keyCheck()) {
        error = QStringLiteral("the key given is not the key of this log");
        return nullptr;
    }
    return log;
}

std::unique_ptr<Log> Log::openForReading(const QString& path, QString& error)
{
    if (!plainFileOrNone(path, true, error))
        return nullptr;
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<Log> log(new Log(db));
    if (code != SQLITE_OK) {
        error = failure(db, code);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    bool fresh = false;
    if (!identify(db, fresh, error))
        return nullptr;
    // Appending would turn such a file into a log, but a read-only connection cannot, so it is an
    // error here.
    if (fresh) {
        error = QStringLiteral("not an alibi log (it holds no tables: nothing was ever appended to it)");
        return nullptr;
    }
    if (!log->readMeta(error))
        return nullptr;
    return log;
}

std::optional<Entry> Log::append(const Record& record, QString& error)
{
    // IMMEDIATE takes the write lock before the last record is read. With a plain BEGIN two
    // processes could both read number 41 as the last and both try to write 42.
    if (!exec(m_db, "BEGIN IMMEDIATE", error, m_lockWait))
        return std::nullopt;
    // The message is composed before ROLLBACK, which would replace the connection's error.
    const auto fail = [&](int code) -> std::optional<Entry> {
        error = failure(m_db, code, m_lockWait);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return std::nullopt;
    };
    Entry entry;
    entry.record = record;
    QByteArray previous = genesisHash();
    {
        // The last record decides both number and previous hash: after number 41 comes 42, chained
        // to 41's hash, while an empty table gives number 1 and the genesis hash. The enclosing
        // block finalizes this SELECT before the COMMIT, as an unfinished one would hold its read
        // transaction open.
        Statement last(m_db, "SELECT number, hash FROM weighings ORDER BY number DESC LIMIT 1");
        if (!last.ok())
            return fail(last.code());
        const int code = last.step();
        if (code == SQLITE_ROW) {
            entry.number = last.integer(0) + 1;
            const auto hash = fromHex(last.bytes(1), kHashBytes);
            if (!hash) {
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
                error = QStringLiteral("the last record's hash (number %1) is damaged: nothing can be chained to it "
                                       "(p03 alibi verify says what else)")
                            .arg(last.integer(0));
                return std::nullopt;
            }
            previous = *hash;
        } else if (code == SQLITE_DONE) {
            entry.number = 1;
        } else {
            return fail(code);
        }
    }
    entry.previousHash = toHex(previous);
    // The hash covers the raw bytes of the previous hash, not their hex text. The record's time
    // goes into it through utcText(), the same text that is inserted below.
    entry.hash = toHex(m_chain.hash(previous, entry.number, record));
    // What is stored is what was hashed: the time to the millisecond.
    entry.record.time = fromUtcText(utcText(record.time)).value_or(record.time);
    {
        Statement insert(m_db,
                         "INSERT INTO weighings(number, time, gateway, port, port_name, gross, tare, net, unit, flags, "
                         "frames, checksum, program, previous_hash, hash) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        if (!insert.ok())
            return fail(insert.code());
        // The indexes follow the column list of the INSERT. frames is bound as a blob, because it
        // may hold bytes that are not text.
        insert.bind(1, entry.number);
        insert.bind(2, utcText(record.time));
        insert.bind(3, record.gateway);
        insert.bind(4, record.port);
        insert.bind(5, record.portName);
        insert.bind(6, record.gross);
        insert.bind(7, record.tare);
        insert.bind(8, record.net);
        insert.bind(9, record.unit);
        insert.bind(10, record.flags);
        insert.bindBlob(11, record.frames);
        insert.bind(12, std::string(checksumName(record.checksum)));
        insert.bind(13, record.program);
        insert.bind(14, entry.previousHash);
        insert.bind(15, entry.hash);
        if (insert.step() != SQLITE_DONE)
            return fail(insert.code());
    }
    // The record counts as written only once this succeeds. A failed commit is rolled back, and
    // the number is free for the next append.
    const int code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return fail(code);
    return entry;
}

bool Log::read(const Selection& selection, const std::function<bool(const Entry&)>& each, QString& error)
{
    std::string sql = std::string("SELECT ") + kColumns + " FROM weighings";
    // A number takes precedence over the times. Times are compared as text, which works because
    // utcText() writes a fixed width, largest unit first: from 10:00:00.000Z to 11:00:00.000Z
    // takes in 10:59:59.999Z but not 11:00:00.000Z.
    if (selection.number)
        sql += " WHERE number = ?1";
    else if (selection.from && selection.to)
        sql += " WHERE time >= ?2 AND time < ?3";
    else if (selection.from)
        sql += " WHERE time >= ?2";
    else if (selection.to)
        sql += " WHERE time < ?3";
    sql += " ORDER BY number";
    if (!exec(m_db, "BEGIN", error))
        return false;
    bool ok = true;
    {
        Statement s(m_db, sql.c_str());
        if (!s.ok()) {
            error = failure(m_db, s.code());
            ok = false;
        } else {
            // The parameters are numbered in the SQL, so the upper limit is always 3, even when it
            // stands alone.
            if (selection.number)
                s.bind(1, *selection.number);
            if (selection.from)
                s.bind(2, utcText(*selection.from));
            if (selection.to)
                s.bind(3, utcText(*selection.to));
            while (s.step() == SQLITE_ROW) {
                if (!each(entryFrom(s)))
                    break;
            }
            // SQLITE_ROW is left behind when the callback stopped the walk, which is no failure.
            // The block around the statement finalizes it before the COMMIT that ends the view.
            if (s.code() != SQLITE_ROW && s.code() != SQLITE_DONE) {
                error = failure(m_db, s.code());
                ok = false;
            }
        }
    }
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    return ok;
}

// Nothing is returned both when no row matches and on a failure; only a failure writes to error,
// so the caller should pass it in empty. A statement that could not be prepared makes step() give
// SQLITE_MISUSE, which counts as a failure.
std::optional<std::int64_t> Log::numberWithHash(const std::string& hash, QString& error)
{
    Statement s(m_db, "SELECT number FROM weighings WHERE hash = ? LIMIT 1");
    s.bind(1, hash);
    const int code = s.step();
    if (code == SQLITE_ROW)
        return s.integer(0);
    if (code != SQLITE_DONE)
        error = failure(m_db, code);
    return std::nullopt;
}

std::optional<Entry> Log::entryAt(std::int64_t number, QString& error)
{
    const std::string sql = std::string("SELECT ") + kColumns + " FROM weighings WHERE number = ?";
    Statement s(m_db, sql.c_str());
    s.bind(1, number);
    const int code = s.step();
    if (code == SQLITE_ROW)
        return entryFrom(s);
    if (code != SQLITE_DONE)
        error = failure(m_db, code);
    return std::nullopt;
}

std::pair<std::int64_t, std::int64_t> Log::numberRange(QString& error)
{
    // An aggregate without GROUP BY gives one row even for an empty table, with NULLs that
    // coalesce turns into 0. No row at all therefore means an error.
    Statement s(m_db, "SELECT coalesce(min(number), 0), coalesce(max(number), 0) FROM weighings");
    if (s.step() != SQLITE_ROW) {
        error = failure(m_db, s.code());
        return {0, 0};
    }
    return {s.integer(0), s.integer(1)};
}

std::optional<Log::Summary> Log::summary(QString& error)
{
    Summary out;
    // One statement reads the count and the last record from the same view. Of the numbers 1 to
    // 10, losing the last three gives last number 7 and 7 records; losing one in the middle gives
    // 10 and 9.
    Statement s(m_db, "SELECT (SELECT count(*) FROM weighings), number, hash FROM weighings ORDER BY number DESC LIMIT 1");
    if (!s.ok()) {
        error = failure(m_db, s.code());
        return std::nullopt;
    }
    const int code = s.step();
    // An empty table gives no row, and the defaults of Summary are the answer.
    if (code == SQLITE_DONE)
        return out;
    if (code != SQLITE_ROW) {
        error = failure(m_db, code);
        return std::nullopt;
    }
    out.records = s.integer(0);
    out.lastNumber = s.integer(1);
    out.lastHash = s.bytes(2);
    return out;
}

}  // namespace p03::alibi

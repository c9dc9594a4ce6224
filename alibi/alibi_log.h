#pragma once

#include "alibi_chain.h"
#include "alibi_record.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// The alibi log: an SQLite database that users' own tools can open and query, into which every
// weighing is appended once, numbered and chained (alibi_chain.h). A record appended is on disk
// when append() returns (WAL, synchronous=FULL), and several processes may append to one file:
// each append takes the database's write lock, reads the last record and writes the next one in
// one transaction, so that numbers and the chain stay right whoever appends.
//
// The file (version 1), as `sqlite3 FILE .schema` shows it:
//   PRAGMA application_id = 1345335873  -- 0x50303341, "P03A": this is an alibi log
//   PRAGMA user_version = 1             -- the layout's version
//   meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)
//     'chain': 'sha256' or 'hmac-sha256'; 'key_check': for a keyed chain, the HMAC of the text
//     "p03 alibi key check" (hex), which tells the right key from another; 'created': when.
//   weighings(number INTEGER PRIMARY KEY, time TEXT, gateway TEXT, port TEXT, port_name TEXT,
//             gross TEXT, tare TEXT, net TEXT, unit TEXT, flags TEXT, frames BLOB,
//             checksum TEXT, program TEXT, previous_hash TEXT, hash TEXT)
//     one row per weighing, the columns as alibi_record.h describes its fields; the hashes in hex.
namespace p03::alibi {

inline constexpr std::int32_t kApplicationId = 0x50303341;
inline constexpr int kLayoutVersion = 1;

// Which records show() gives: one by its number, or those from `from` (inclusive) to `to`
// (exclusive); every record when nothing is set.
struct Selection {
    std::optional<std::int64_t> number;
    std::optional<std::chrono::system_clock::time_point> from, to;
};

class Log {
public:
    struct Options {
        QByteArray key;  // empty: a plain chain; the log's chain must be of the same kind
        // How long an append waits for another process that holds the write lock.
        std::chrono::milliseconds lockWait{5000};
    };

    // Opens the log at path for appending, making it when the file is missing or empty. Nothing,
    // with why in error (to follow "FILE: "), when it is no alibi log, of another version, of a
    // chain of another kind or key, or cannot be opened.
    static std::unique_ptr<Log> openForAppend(const QString& path, const Options& options, QString& error);
    // Opens an existing log for reading only (verify, show).
    static std::unique_ptr<Log> openForReading(const QString& path, QString& error);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Appends the record with the next number; the entry as written, or nothing with why.
    std::optional<Entry> append(const Record& record, QString& error);

    bool isKeyed() const { return m_keyed; }
    // The key_check the log holds (raw bytes), for a keyed log.
    QByteArray keyCheck() const { return m_keyCheck; }

    // Reads the selected records in the order of their numbers, inside one read transaction (a
    // view of the log as it was when it began, whatever is appended meanwhile); each stops the
    // walk when it gives false. False with why on a failure of the file.
    bool read(const Selection& selection, const std::function<bool(const Entry&)>& each, QString& error);
    // The number of the record whose hash is this one (hex), if any; inside the walk's transaction.
    std::optional<std::int64_t> numberWithHash(const std::string& hash, QString& error);
    std::optional<Entry> entryAt(std::int64_t number, QString& error);
    // The lowest and highest number (0, 0 for an empty log).
    std::pair<std::int64_t, std::int64_t> numberRange(QString& error);
    // The last record's number and hash and how many records there are, read at one moment:
    // what a service publishes so that a removal of the last records shows (0, no hash, 0 for an
    // empty log). Nothing with why on a failure of the file.
    struct Summary {
        std::int64_t lastNumber = 0;
        std::string lastHash;
        std::int64_t records = 0;
    };
    std::optional<Summary> summary(QString& error);

private:
    explicit Log(sqlite3* db);
    bool readMeta(QString& error);

    sqlite3* m_db = nullptr;
    bool m_keyed = false;
    QByteArray m_keyCheck;
    Chain m_chain;
    std::chrono::milliseconds m_lockWait{0};
};

// The hex text of raw bytes and back (nothing for text that is not 2*bytes hex digits).
std::string toHex(const QByteArray& bytes);
std::optional<QByteArray> fromHex(const std::string& hex, int bytes);

}  // namespace p03::alibi

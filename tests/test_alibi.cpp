// The alibi log: records kept whole and chained, a key that protects the chain, the faults of the
// file (not a log, another version, locked, full, killed during appends), several processes at
// once, and every kind of change made to it by hand with the sqlite3 tool found by p03 alibi verify.
#include "alibi_chain.h"
#include "alibi_log.h"
#include "alibi_verify.h"
#include "wait_for.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

using namespace p03::alibi;
using namespace std::chrono_literals;

// Makes the same record from the same i each time, so a test can rebuild what was appended instead
// of keeping it: record number n of a fresh log is sample(n - 1). sample(1), for example, is
// record 2: gross 101.50, no tare, net 99.50, one second after sample(0). The first frame needs
// its explicit length of 5, because a plain literal would end at the NUL.
Record sample(int i)
{
    Record r;
    // Whole milliseconds with a fraction of .123: the log's times are written with three decimals,
    // so sameRecord() can ask for an exact match and a dropped fraction would show.
    r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798963200123LL + i * 1000LL));
    r.gateway = "pc-balança-1";
    r.port = "/dev/ttyUSB0";
    r.portName = "/dev/serial/by-id/usb-adapter-if00";
    r.gross = std::to_string(100 + i) + ".50";
    if (i % 2 == 0)
        r.tare = "2.00";  // every other record without one: NULL, which is not ""
    r.net = std::to_string(98 + i) + ".50";
    r.unit = "kg";
    r.flags = i % 3 == 0 ? "net" : "";
    // A NUL and a high byte; a second frame whose checksum byte is a CR.
    r.frames = framesColumn(std::vector<std::string>{std::string("\x02\x2c\x30\x00\xff", 5) + std::to_string(i) + "\r",
                                                     "\x02\x2c\x31\r\r"});
    // Bad for i = 4 and i = 9, so a log of ten records holds both states.
    r.checksum = i % 5 == 4 ? Checksum::Bad : Checksum::Ok;
    r.program = "p03 1.0 p03=sha256:00";
    return r;
}

// exitCode stays -1 for a program that crashed, did not start or ran out of time; no test here
// expects that value, so such a run cannot pass for a refusal.
struct Ran {
    int exitCode = -1;
    QString out, err;
};

// Runs a program to its end and collects both outputs. One that outlasts ms is killed and waited
// for, and its output is dropped: the caller gets -1 and "did not finish". A program that cannot
// be started takes the same path, since waitForFinished() is false for it too.
Ran run(const QString& program, const QStringList& args, int ms = 60000)
{
    QProcess p;
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not finish";
        return r;
    }
    // After a crash exitCode() means nothing, so only a normal exit hands its code on.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Ran p03(const QStringList& args)
{
    return run(P03_EXE, args);
}

// SQL as a user would type it into the sqlite3 tool.
::testing::AssertionResult sqlite(const QString& path, const QString& sql)
{
    // Path and SQL go as two arguments with no shell between, so the quotes in the SQL reach
    // sqlite3 unchanged.
    const Ran r = run("sqlite3", {path, sql});
    if (r.exitCode != 0)
        return ::testing::AssertionFailure() << "sqlite3: " << r.err.toStdString();
    return ::testing::AssertionSuccess();
}

// Writes a key file with exactly the bytes given and returns its path. It has no newline unless
// bytes holds one, and a newline counts towards the key's length.
QString writeKey(const QTemporaryDir& dir, const char* name, const QByteArray& bytes, QFileDevice::Permissions perms)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    // Set explicitly, so that the mode p03 checks does not depend on the umask the tests run
    // under.
    file.setPermissions(perms);
    return path;
}

// Mode 600, which p03 accepts for a key file; adding ReadGroup alone is enough to have it refused.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Appends sample(0) to sample(count - 1) and returns the entries with the numbers and hashes the
// log gave them. Each call starts again at sample(0), also on a log that already has records. The
// log is local, so it is let go before the caller opens, copies or alters the file. On a failure
// the list comes back shorter.
std::vector<Entry> appendSamples(const QString& path, int count, const QByteArray& key = {})
{
    QString error;
    auto log = Log::openForAppend(path, {key}, error);
    EXPECT_TRUE(log) << error.toStdString();
    std::vector<Entry> entries;
    // ASSERT_* cannot be used in a function that returns a value, so the loop itself checks that
    // the log was opened before using it.
    for (int i = 0; log && i < count; ++i) {
        auto e = log->append(sample(i), error);
        EXPECT_TRUE(e) << error.toStdString();
        if (e)
            entries.push_back(*e);
    }
    return entries;
}

// Reads through a second, separate opening, so what comes back was in the file and not in the
// appender's memory. A log that cannot be opened gives an empty list besides the failed
// expectation; callers check the size before they index.
std::vector<Entry> readAll(const QString& path)
{
    QString error;
    auto log = Log::openForReading(path, error);
    EXPECT_TRUE(log) << error.toStdString();
    std::vector<Entry> entries;
    if (log) {
        EXPECT_TRUE(log->read({}, [&](const Entry& e) { entries.push_back(e); return true; }, error)) << error.toStdString();
    }
    return entries;
}

// Verifies in this process, where p03({"alibi", "verify", ...}) goes through the command. No value
// means the file could not be opened as a log, so callers assert on it before they look inside. A
// wrong or absent key is no such case: it comes back as a verdict with Fault::WrongKey.
std::optional<Verdict> verifyFile(const QString& path, const QByteArray& key = {})
{
    QString error;
    auto log = Log::openForReading(path, error);
    if (!log)
        return std::nullopt;
    return verify(*log, key, error);
}

// Compares the record alone, without number and hashes, which belong to the Entry. A field added
// to Record has to be added here too, or the tests would not notice that the log loses it.
bool sameRecord(const Record& a, const Record& b)
{
    return a.time == b.time && a.gateway == b.gateway && a.port == b.port && a.portName == b.portName
           && a.gross == b.gross && a.tare == b.tare && a.net == b.net && a.unit == b.unit && a.flags == b.flags
           && a.frames == b.frames && a.checksum == b.checksum && a.program == b.program;
}

// Runs the same checks on a plain and on a keyed log: each record is compared with its sample, and
// each hash is computed again here from the hash before, the number and the record.
TEST(AlibiLog, KeepsEveryFieldAndChainsEachRecordToTheOneBefore)
{
    QTemporaryDir dir;
    const QByteArray key = "a secret of thirty-two bytes....";
    for (const QByteArray& k : {QByteArray(), key}) {
        SCOPED_TRACE(k.isEmpty() ? "plain" : "keyed");
        const QString path = dir.filePath(k.isEmpty() ? "plain.db" : "keyed.db");
        // written is what append() returned, stored is what the file gives back; the hashes of
        // both must agree with each other and with the fresh computation.
        const auto written = appendSamples(path, 7, k);
        const auto stored = readAll(path);
        ASSERT_EQ(stored.size(), 7u);
        // The hash before the first is zeros; each record names the one before it, and its hash
        // is the one computed afresh here.
        QByteArray previous(32, '\0');
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(stored[i].number, i + 1);
            EXPECT_TRUE(sameRecord(stored[i].record, sample(i))) << i;
            EXPECT_EQ(stored[i].previousHash, toHex(previous));
            EXPECT_EQ(stored[i].hash, written[i].hash);
            EXPECT_EQ(stored[i].hash, toHex(Chain(k).hash(previous, i + 1, sample(i))));
            // Chain::hash() takes the previous hash as raw bytes while an Entry holds it as hex,
            // hence the way back before the next round.
            previous = QByteArray::fromHex(QByteArray::fromStdString(stored[i].hash));
        }
        const auto verdict = verifyFile(path, k);
        ASSERT_TRUE(verdict);
        EXPECT_FALSE(verdict->fault) << verdict->why.toStdString();
        EXPECT_EQ(verdict->holding, 7);
        EXPECT_EQ(verdict->lastNumber, 7);
        EXPECT_EQ(verdict->lastHash, written.back().hash);
        // Written ahead and synced: the journal mode is the file's own, as any reader sees it.
        EXPECT_EQ(run("sqlite3", {path, "PRAGMA journal_mode"}).out, "wal\n");
    }
    // The chain's content is what the documentation says, so that a program of one's own can check it.
    Record r;
    r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(0));
    r.unit = "kg";
    // A field's content is a byte 1, its length in eight bytes with the highest first, then its
    // text; a NULL field is a single byte 0. The number 3 therefore gives 01, seven zeros, 01 and
    // "3", ten bytes in all.
    const QByteArray c = content(3, r);
    EXPECT_EQ(c.left(10), QByteArray("\1\0\0\0\0\0\0\0\1" "3", 10));
    // 0x18 is 24, the length of the time text, so the piece is 1 + 8 + 24 = 33 bytes. The literal
    // is split after \x18 because the digits that follow would otherwise be read as part of the
    // escape.
    EXPECT_TRUE(c.contains(QByteArray("\1\0\0\0\0\0\0\0\x18" "1970-01-01T00:00:00.000Z", 33)));
    EXPECT_TRUE(c.contains(QByteArray("\0\0\0", 3)));  // gross, tare, net: NULL each
}

// A forger without the key can only build plain SHA-256 hashes. The test makes such a chain,
// consistent in itself, over a keyed log and expects verify to reject it, then checks that the key
// and the kind of chain have to match in both directions.
TEST(AlibiLog, AKeyedChainCannotBeRebuiltWithoutItsKey)
{
    QTemporaryDir dir;
    const QByteArray key = "a secret of thirty-two bytes....";
    const QString path = dir.filePath("keyed.db");
    appendSamples(path, 3, key);
    // Whoever can write the file changes record 2 and makes every hash again, as a plain chain allows.
    QString error;
    {
        auto log = Log::openForReading(path, error);
        ASSERT_TRUE(log);
    }
    // sample(1) is record 2, the one whose weight is forged.
    Record changed = sample(1);
    changed.net = "5.00";
    QByteArray previous(32, '\0');
    QStringList updates;
    // Goes from the first record on, because each hash feeds the next: record 2 changes its own
    // hash, and with it record 3's. All three rows are rewritten, but only record 2 gets another
    // weight.
    for (int n = 1; n <= 3; ++n) {
        const QByteArray hash = Chain().hash(previous, n, n == 2 ? changed : sample(n - 1));
        updates << QStringLiteral("UPDATE weighings SET previous_hash='%1', hash='%2'%3 WHERE number=%4;")
                       .arg(QString::fromLatin1(previous.toHex()), QString::fromLatin1(hash.toHex()),
                            n == 2 ? QStringLiteral(", net='5.00'") : QString())
                       .arg(n);
        previous = hash;
    }
    ASSERT_TRUE(sqlite(path, updates.join(' ')));
    const auto verdict = verifyFile(path, key);
    ASSERT_TRUE(verdict);
    ASSERT_TRUE(verdict->fault);
    EXPECT_EQ(*verdict->fault, Fault::Changed);
    // The fault is at record 1, although record 2 is the changed one: the content of record 1 is
    // intact, but its hash is now a plain one, which the keyed chain does not give.
    EXPECT_EQ(verdict->faultNumber, 1);

    // The key is the log's: appending or verifying without it, or with another, is refused.
    const struct {
        const char* name;
        QByteArray key;
        QString error;
    } cases[] = {
        {"no key", {}, "its chain is keyed (HMAC-SHA-256): it is appended to with its key (--alibi-key FILE)"},
        {"another key", "another secret of 32 bytes......", "the key given is not the key of this log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Log::openForAppend(path, {c.key}, error));
        EXPECT_EQ(error, c.error);
        // Opening for reading asks for no key, so the mismatch comes out of verify() as a fault
        // and the verdict itself must exist.
        const auto v = verifyFile(path, c.key);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->fault, Fault::WrongKey);
    }
    // The other way round: a key offered for a plain log is refused too, so a log cannot change
    // from one kind of chain to the other halfway.
    appendSamples(dir.filePath("plain.db"), 1);
    EXPECT_FALSE(Log::openForAppend(dir.filePath("plain.db"), {key}, error));
    EXPECT_EQ(error, "its chain is plain SHA-256, made without a key: a key cannot be given for it");
}

// Each change a person can make with the sqlite3 tool, on a log of ten records, and what verify
// says: the first record that does not hold, and which kind of change it shows.
TEST(AlibiVerify, FindsEachChangeMadeByHandAndNamesIt)
{
    // The number is part of what is hashed, which is how renumbering shows: with 4 and 5 deleted,
    // the old 6 becomes 4, yet its hash still fits number 6. The SQL that shifts or swaps rows
    // goes through negative numbers or 0, so that no two rows share a number midway: 6 becomes -6,
    // then 1 - (-6) = 7, which leaves 6 free for the inserted row.
    const struct {
        const char* name;
        QString sql;
        int exitCode;
        // A star at the end stands for the rest of the line, such as a hash; without one the whole
        // line has to match.
        QString firstLine;  // standard output
        QString error;      // standard error, after "p03 alibi verify: FILE: "
    } cases[] = {
        {"a weight changed", "UPDATE weighings SET net='1.00' WHERE number=5", 1,
         "4 records hold; the last: number 4, hash *", "record 5 was changed (or made by hand): its content no longer gives its hash"},
        {"a hash changed", "UPDATE weighings SET hash=replace(hash, substr(hash, 1, 1), 'f') WHERE number=1", 1,
         "no record holds", "record 1 was changed (or made by hand): its content no longer gives its hash"},
        {"frames changed", "UPDATE weighings SET frames=X'00' WHERE number=10", 1, "9 records hold; *",
         "record 10 was changed (or made by hand): its content no longer gives its hash"},
        {"one removed", "DELETE FROM weighings WHERE number=5", 1, "4 records hold; *",
         "record 5 is missing (removed): after record 4 comes record 6"},
        {"three removed", "DELETE FROM weighings WHERE number BETWEEN 3 AND 5", 1, "2 records hold; *",
         "records 3 to 5 are missing (removed): after record 2 comes record 6"},
        {"removed and renumbered",
         "DELETE FROM weighings WHERE number IN (4, 5); UPDATE weighings SET number=number-2 WHERE number>5", 1,
         "3 records hold; *",
         "2 records after record 3 are missing (removed), and the records after them renumbered: record 4 was written as number 6"},
        {"the first removed and renumbered",
         "DELETE FROM weighings WHERE number=1; UPDATE weighings SET number=number-1", 1, "no record holds",
         "a record after the start of the log is missing (removed), and the records after it renumbered: record 1 was written as number 2"},
        {"one inserted", "UPDATE weighings SET number=-number WHERE number>=6; UPDATE weighings SET number=1-number WHERE number<0;"
                         "INSERT INTO weighings SELECT 6, time, gateway, port, port_name, gross, tare, '900.00', unit, flags, frames,"
                         " checksum, program, previous_hash, hash FROM weighings WHERE number=7", 1,
         "5 records hold; *", "record 6 was inserted: the record now numbered 7 was written right after record 5"},
        {"two swapped", "UPDATE weighings SET number=0 WHERE number=3; UPDATE weighings SET number=3 WHERE number=4;"
                        "UPDATE weighings SET number=4 WHERE number=0", 1,
         "2 records hold; *", "record 3 is out of its place (reordered): it was written after the record now numbered 4"},
        {"a changed record given a new hash", "", 1, "5 records hold; *",
         "record 6 does not follow record 5: record 5 was changed and its hash made again (record 6 was written after a record "
         "that is no longer there)"},
        // A chain alone cannot show this: the last number and hash kept elsewhere do (the manual says so).
        {"the last two removed", "DELETE FROM weighings WHERE number>=9", 0, "8 records hold; the last: number 8, hash *", ""},
    };
    QTemporaryDir dir;
    // Made once and copied for each case, as each case damages its file. The copy takes the .db
    // file alone, so no log may still be open on it: SQLite folds the -wal file into the database
    // when the last connection closes.
    const QString pristine = dir.filePath("pristine.db");
    const auto entries = appendSamples(pristine, 10);
    ASSERT_EQ(entries.size(), 10u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("log.db");
        // QFile::copy() does not overwrite, so the file of the case before has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(pristine, path));
        QString sql = c.sql;
        // A case without SQL of its own gets it built here, since it needs a hash that is known
        // only once the log exists.
        if (sql.isEmpty()) {
            // Without a key anyone can make a changed record's hash again; the next record still
            // names the old one.
            Record changed = sample(4);
            changed.net = "1.00";
            // entries[3] is record 4, which record 5 was chained to, and sample(4) is record 5.
            // With its hash made again record 5 holds, so the fault moves on to record 6, which
            // still carries the old hash: hence "5 records hold".
            const QByteArray previous = QByteArray::fromHex(QByteArray::fromStdString(entries[3].hash));
            sql = QStringLiteral("UPDATE weighings SET net='1.00', hash='%1' WHERE number=5")
                      .arg(QString::fromLatin1(Chain().hash(previous, 5, changed).toHex()));
        }
        ASSERT_TRUE(sqlite(path, sql));
        const Ran r = p03({"alibi", "verify", path});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        const QString expectedOut = path + ": " + c.firstLine;
        // Besides the prefix the output must be a single line, so that nothing more can hide
        // behind the star.
        if (expectedOut.endsWith('*'))
            EXPECT_TRUE(r.out.startsWith(expectedOut.chopped(1)) && r.out.count('\n') == 1) << r.out.toStdString();
        else
            EXPECT_EQ(r.out.toStdString(), expectedOut.toStdString() + "\n");
        EXPECT_EQ(r.err.toStdString(), c.error.isEmpty() ? "" : ("p03 alibi verify: " + path + ": " + c.error + "\n").toStdString());
    }
}

// The file is not what it should be, or it cannot be written: one clear line, and the records
// already in it stay as they were.
TEST(AlibiLog, RefusesWhatIsNoAlibiLogOfItsVersion)
{
    // Prepares one file for each way of not being a usable log, then expects the same reason from
    // appending, from verify and from show.
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("weights of the day: 12, 13, 14\n");
    }
    const QString other = dir.filePath("other.db");
    ASSERT_TRUE(sqlite(other, "CREATE TABLE t(x)"));
    const QString newer = dir.filePath("newer.db");
    appendSamples(newer, 1);
    // The log keeps the version of its format in SQLite's user_version, so raising that number is
    // enough to make it a log of version 2.
    ASSERT_TRUE(sqlite(newer, "PRAGMA user_version=2"));
    const QString empty = dir.filePath("empty.db");
    QFile(empty).open(QIODevice::WriteOnly);
    // A log whose first page was overwritten (a disk's fault, a copy cut short).
    const QString damaged = dir.filePath("damaged.db");
    appendSamples(damaged, 50);
    {
        QFile f(damaged);
        // The first 100 bytes of an SQLite file are its header. Writing just behind it leaves the
        // file recognisable as a database but spoils the first page, so the answer is "damaged"
        // and not "no SQLite database".
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek(100));
        f.write("\xff\xfe\xfd\xfc\xfb\xfa");
    }
    const struct {
        const char* name;
        QString path;
        QString error;
    } cases[] = {
        {"a text file", text, "not an alibi log (it is no SQLite database)"},
        {"another database", other, "not an alibi log (an SQLite database of something else)"},
        {"a log of another version", newer, "an alibi log of version 2; this program knows version 1 only"},
        {"a folder", dir.path(), "it is a directory, not an alibi log"},
        {"a damaged log", damaged,
         "the file is damaged (database disk image is malformed): what it holds cannot be read, take it from a backup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(Log::openForAppend(c.path, {}, error));
        EXPECT_EQ(error, c.error);
        for (const char* command : {"verify", "show"}) {
            const Ran r = p03({"alibi", command, c.path});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, QStringLiteral("p03 alibi %1: %2: %3\n").arg(command, c.path, c.error));
        }
    }
    // The line written above is 31 bytes long with its newline, so an attempt to append that had
    // added to the file would show.
    EXPECT_EQ(QFileInfo(text).size(), 31);  // left as it was
    // An empty file is not yet a log to read; appending makes it one.
    EXPECT_EQ(p03({"alibi", "verify", empty}).err,
              "p03 alibi verify: " + empty + ": not an alibi log (it holds no tables: nothing was ever appended to it)\n");
    appendSamples(empty, 2);
    EXPECT_EQ(p03({"alibi", "verify", empty}).exitCode, 0);
}

// Two ways an append can fail from outside, a lock that is not let go and a file that cannot grow.
// After both, the log must verify and hold exactly the records that were reported as appended.
TEST(AlibiLog, ALockedOrFullLogFailsTheAppendAndKeepsWhatItHeld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.db");
    appendSamples(path, 3);
    {
        // Another program holds the write lock (an open transaction in the sqlite3 tool).
        QProcess holder;
        holder.start("sqlite3", {path});
        ASSERT_TRUE(holder.waitForStarted());
        holder.write("BEGIN EXCLUSIVE; INSERT INTO meta VALUES('held', 'yes'); SELECT 'locked';\n");
        // The SELECT runs after BEGIN EXCLUSIVE, so its output is the sign that the lock is held.
        // Starting the appender earlier could let it in before the lock.
        ASSERT_TRUE(waitFor([&] { return holder.readAllStandardOutput().contains("locked") || holder.canReadLine(); }, 10000));
        // 300 ms is the wait the message then reports as 0.3 s.
        const Ran r = run(ALIBI_APPEND, {path, "1", "--lock-wait", "300"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "error: locked by another program (waited 0.3 s for it to let go): database is locked\n");
        // The rollback takes back the row put into meta, and waiting for sqlite3 to end makes sure
        // the lock is gone before the next part.
        holder.write("ROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished());
    }
    // A file that may not grow past its size, as on a full disk (ulimit -f, in KiB blocks).
    const qint64 size = QFileInfo(path).size() + QFileInfo(path + "-wal").size();
    // Leaves 64 KiB beyond the present size: for 32768 bytes the limit is (32768 + 65536) / 1024 =
    // 96 blocks. 100000 records are far more than fit, so the limit is sure to be met. exec puts
    // the appender in the shell's place, so exit code and error text are its own.
    const Ran full = run("sh", {"-c", QStringLiteral("ulimit -f %1; exec %2 %3 100000").arg((size + 65536) / 1024).arg(ALIBI_APPEND, path)});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "error: disk I/O error (a write failed: the disk may be full, or the file may not grow; "
                        "what was being written is not in the log)\n");
    // The appender prints one line for each record it has stored, so counting lines gives the
    // number of appends it claims.
    const int appended = static_cast<int>(full.out.count('\n'));
    EXPECT_GT(appended, 0);
    const auto verdict = verifyFile(path);
    ASSERT_TRUE(verdict);
    EXPECT_FALSE(verdict->fault) << verdict->why.toStdString();
    // Equality checks both directions: no reported record was lost, and the one that failed left
    // nothing behind.
    EXPECT_EQ(verdict->holding, 3 + appended);
    // With room again, appends go on from there.
    EXPECT_EQ(run(ALIBI_APPEND, {path, "1"}).out.toInt(), 3 + appended + 1);
}

// Four processes append 150 records each to one keyed log, started together without waiting for
// one another. Each prints the numbers it was given, and these must make up 1 to 600 with none
// twice and none left out.
TEST(AlibiLog, SeveralProcessesAppendToOneFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.db");
    const QByteArray keyBytes = QByteArray("k").repeated(32);
    const QString key = writeKey(dir, "key", keyBytes, kOwnerOnly);
    // Even the file's making is shared: none exists when they start.
    constexpr int kProcesses = 4, kEach = 150;
    std::vector<std::unique_ptr<QProcess>> appenders;
    for (int i = 0; i < kProcesses; ++i) {
        appenders.push_back(std::make_unique<QProcess>());
        appenders.back()->start(ALIBI_APPEND, {path, QString::number(kEach), "--key", key, "--tag", QString::number(i)});
    }
    // Gathers the numbers of all processes; insert() reports false in second when a number is
    // there already.
    std::set<int> numbers;
    for (auto& p : appenders) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        for (const QByteArray& line : p->readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) {
                EXPECT_TRUE(numbers.insert(line.toInt()).second) << "number given twice: " << line.toStdString();
            }
    }
    // 600 different numbers, the smallest 1 and the largest 600, leave no room for a gap.
    EXPECT_EQ(numbers.size(), std::size_t{kProcesses * kEach});
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), kProcesses * kEach);
    // The numbers alone do not prove the chain: it holds only if each append was linked to the
    // last record in the file, whichever process had written it.
    const Ran r = p03({"alibi", "verify", path, "--alibi-key", key});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(path + QStringLiteral(": %1 records hold; the last: number %1, hash ").arg(kProcesses * kEach)));
}

// Kills an appender with SIGKILL, which it can neither catch nor clean up after, and checks the
// file. The three rounds share one log, so the later ones also show that appending goes on from
// what a killed process left.
TEST(AlibiLog, AProcessKilledWhileItAppendsLeavesALogThatVerifies)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.db");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess appender;
        // With a count of 0 the appender goes on until it is killed; the loop below relies on
        // that.
        appender.start(ALIBI_APPEND, {path, "0"});
        QByteArray out;
        // Killed at some moment while it appends, a different one each round.
        ASSERT_TRUE(waitFor([&] {
            out += appender.readAllStandardOutput();
            // 20, 57 and 94 lines in the three rounds. out gathers across calls, as each read
            // empties the buffer.
            return out.count('\n') >= 20 + round * 37;
        }, 60000));
        ::kill(static_cast<pid_t>(appender.processId()), SIGKILL);
        appender.waitForFinished();
        // Lines printed between the last read and the kill are still in the pipe. Without them
        // lastReported would be too low and the upper bound below would fail.
        out += appender.readAllStandardOutput();
        const int lastReported = out.trimmed().split('\n').last().toInt();
        const auto verdict = verifyFile(path);
        ASSERT_TRUE(verdict);
        EXPECT_FALSE(verdict->fault) << verdict->why.toStdString();
        // Every append it said was done is there (and at most the one it was making besides).
        EXPECT_GE(verdict->lastNumber, lastReported);
        // The one more is a record stored just before the kill, with no time left to print its
        // number.
        EXPECT_LE(verdict->lastNumber, lastReported + 1);
    }
}

// A key file is checked for its mode, size and kind before it is used on the log. All refusals end
// with exit code 1, one line of error and nothing on standard output.
TEST(AlibiKey, IsRefusedWhenOthersCanReadItOrItIsNoKey)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("log.db");
    appendSamples(log, 1, QByteArray("k").repeated(32));
    // Holds the very key of the log, so only its mode can be the reason for the refusal.
    const QString shared = writeKey(dir, "shared", QByteArray("k").repeated(32), kOwnerOnly | QFileDevice::ReadGroup);
    const QString shortKey = writeKey(dir, "short", "12345\n", kOwnerOnly);
    const QString wrong = writeKey(dir, "wrong", QByteArray("w").repeated(32), kOwnerOnly);
    const struct {
        const char* name;
        QString key;
        QString error;
    } cases[] = {
        {"readable by its group", shared,
         "--alibi-key " + shared + " can be read by other users than its owner: the key is refused (chmod 600 " + shared + ")"},
        {"too short", shortKey, "--alibi-key " + shortKey + " holds 6 bytes: a key has 16 at least (openssl rand -hex 32 makes one)"},
        {"a folder", dir.path(), "cannot read --alibi-key " + dir.path() + ": it is a directory, not a regular file"},
        {"another key", wrong, log + ": the key given is not the key of this log"},
        {"none", "", log + ": the log's chain is keyed (HMAC-SHA-256): give its key (--alibi-key FILE)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without a key leaves the option out altogether instead of passing it an empty
        // file name.
        const Ran r = p03(c.key.isEmpty() ? QStringList{"alibi", "verify", log} : QStringList{"alibi", "verify", log, "--alibi-key", c.key});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.toStdString(), ("p03 alibi verify: " + c.error + "\n").toStdString());
    }
}

// Frames whose checksum byte is a 2 or a CR run together when put one after another; the column
// keeps each whole, and a column that is not in its form is told from one that is.
TEST(AlibiRecord, TheFramesColumnKeepsWhereEachFrameEnds)
{
    const std::vector<std::string> frames = {std::string("\x02\x2c\x30\x60\r\x02", 6), "\x02\x2c\x30\x60\r\r",
                                             std::string(300, 'x')};
    const std::string column = framesColumn(frames);
    // Each frame follows its length in two bytes, the high one first: 00 06, then the six bytes of
    // the first frame, makes the eight compared here. The frame of 300 bytes is there because its
    // length does not fit into one byte.
    EXPECT_EQ(column.substr(0, 8), std::string("\x00\x06\x02\x2c\x30\x60\r\x02", 8));
    EXPECT_EQ(framesOfColumn(column), frames);
    EXPECT_EQ(framesOfColumn(""), std::vector<std::string>{});
    // Half a length; a length of 3 with only two bytes after it; and a good column with one stray
    // byte at its end. All three must be refused as a whole, not read as far as they go.
    for (const std::string& bad : {std::string("\x00", 1), std::string("\x00\x03\x02\r", 4), column + '\x00'})
        EXPECT_FALSE(framesOfColumn(bad)) << bad.size();
}

// Covers both formats and both ways of selecting, by number and by time, then the selections that
// are refused.
TEST(AlibiShow, WritesTheRecordsSelectedAsCsvOrJson)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.db");
    const auto entries = appendSamples(path, 6);
    // sample(i) is 2027-01-03T08:00:00.123Z plus i seconds.
    const Ran json = p03({"alibi", "show", path, "--number", "2", "--format", "json"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_EQ(json.out.toStdString(),
              "{\"number\":2,\"time\":\"2027-01-03T08:00:01.123Z\",\"gateway\":\"pc-balança-1\",\"port\":\"/dev/ttyUSB0\","
              "\"port_name\":\"/dev/serial/by-id/usb-adapter-if00\",\"gross\":\"101.50\",\"tare\":null,\"net\":\"99.50\","
              "\"unit\":\"kg\",\"flags\":\"\",\"checksum\":\"ok\",\"program\":\"p03 1.0 p03=sha256:00\","
              "\"frames\":[\"02 2c 30 00 ff 31 0d\",\"02 2c 31 0d 0d\"],\"previous_hash\":\"" + entries[0].hash + "\",\"hash\":\"" + entries[1].hash + "\"}\n");
    // The start is included and the end is not. 09:00:04.123+01:00 is 08:00:04.123Z, the time of
    // record 5, yet only records 3 and 4 come out. The offset also shows that times are compared
    // as moments, not as text.
    const Ran csv = p03({"alibi", "show", path, "--from", "2027-01-03T08:00:02.123Z", "--to", "2027-01-03T09:00:04.123+01:00"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    const QStringList rows = csv.out.split("\r\n", Qt::SkipEmptyParts);
    // The header and two records; the rows end in CR LF, as the split above expects.
    ASSERT_EQ(rows.size(), 3) << csv.out.toStdString();
    EXPECT_EQ(rows[0], "number,time,gateway,port,port_name,gross,tare,net,unit,flags,checksum,program,frames,previous_hash,hash");
    EXPECT_TRUE(rows[1].startsWith("3,2027-01-03T08:00:02.123Z,pc-balança-1,/dev/ttyUSB0,"
                                   "/dev/serial/by-id/usb-adapter-if00,102.50,2.00,100.50,kg,,ok,"));
    EXPECT_TRUE(rows[2].startsWith("4,2027-01-03T08:00:03.123Z,")) << rows[2].toStdString();
    // In CSV the frames share one field, in hex with " | " between them, where JSON has a list.
    EXPECT_TRUE(rows[1].contains(",02 2c 30 00 ff 32 0d | 02 2c 31 0d 0d,")) << rows[1].toStdString();

    // Exit code 1 is for a request in good form that the log cannot meet, 2 for a command line
    // that is wrong in itself.
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        QString error;
    } bad[] = {
        {"no such number", {"--number", "9"}, 1, "p03 alibi show: " + path + ": no record number 9 (the log holds 1 to 6)"},
        {"a number and times", {"--number", "1", "--from", "2027-01-01"}, 2,
         "p03 alibi show: --number is one record: it goes without --from and --to"},
        {"no time", {"--to", "yesterday"}, 2,
         "p03 alibi show: --to 'yesterday' is no time (2027-01-03T08:00:00Z, 2027-01-03T08:00:00+01:00, 2027-01-03)"},
        {"no format", {"--format", "xml"}, 2, "p03 alibi show: --format 'xml' is neither csv nor json"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const Ran r = p03(QStringList{"alibi", "show", path} + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err.toStdString(), c.error.toStdString() + "\n");
    }
}

// Mistakes in the command line are found before a file is opened: the names used here belong to no
// log, and yet the message is about the arguments. Each ends with exit code 2 and leaves standard
// output empty, so a script reading it gets no half answer.
TEST(AlibiCommand, SaysWhatIsMissingInOneLine)
{
    const struct {
        QStringList args;
        QString error;
    } cases[] = {
        {{"alibi"}, "p03 alibi: verify or show is needed (see: p03 alibi --help)"},
        {{"alibi", "check", "log.db"}, "p03 alibi: unknown subcommand 'check': verify or show (see: p03 alibi --help)"},
        {{"alibi", "verify"}, "p03 alibi verify: the alibi log is needed: p03 alibi verify FILE"},
        {{"alibi", "show", "a.db", "b.db"}, "p03 alibi show: unexpected argument 'b.db' (see: p03 alibi show --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Ran r = p03(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.toStdString(), c.error.toStdString() + "\n");
    }
}

}  // namespace

#pragma once

#include "alibi_log.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The walk along the chain that p03 alibi verify does: every record from the first, its hash taken
// again and compared, and its place in the chain checked. It stops at the first record that does
// not hold and says what was done to the log there, as far as the hashes tell.
namespace p03::alibi {

enum class Fault {
    Changed,    // a record's content (or its hash) is not what was written
    Removed,    // records are missing before this one
    Inserted,   // this record was not written into the chain here: the next one follows the one before
    Reordered,  // this record was written after one that is now stored later
    WrongKey,   // the key given is not the log's, or a keyed log was given none
};

struct Verdict {
    std::int64_t holding = 0;  // how many records hold, from the first
    // The last record that holds (number, hash), when any does.
    std::int64_t lastNumber = 0;
    std::string lastHash;
    // The first record that does not hold, and why; nothing when all hold.
    std::optional<Fault> fault;
    std::int64_t faultNumber = 0;
    QString why;  // one sentence for the user
};

const char* faultName(Fault fault);  // "changed", "removed", ...

// key: the log's key for a keyed log (empty for a plain one). Nothing, with why in error, when the
// log cannot be read at all.
std::optional<Verdict> verify(Log& log, const QByteArray& key, QString& error);

}  // namespace p03::alibi

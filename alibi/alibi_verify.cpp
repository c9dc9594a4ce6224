/*
 * Reads the log once from its first entry, taking each hash again and carrying the last good
 * number and hash forward as what the next entry must continue. At the first entry that fails, the
 * fault is told from its number, the hash it points back to and the entry after it. The order of
 * those tests matters: each rests on the earlier ones having been ruled out.
 */
#include "alibi_verify.h"

namespace p03::alibi {

namespace {

// How far back a record's original number is looked for when its predecessor is gone: records
// removed and the rest renumbered to hide the gap.
constexpr std::int64_t kMostRemovedLookedFor = 10000;

// The number comes apart from the entry so that verify can also try numbers other than the stored
// one. A previous hash that fromHex cannot turn into bytes counts as not consistent.
bool selfConsistent(const Chain& chain, const Entry& e, std::int64_t number)
{
    const auto previous = fromHex(e.previousHash, kHashBytes);
    return previous && toHex(chain.hash(*previous, number, e.record)) == e.hash;
}

}  // namespace

const char* faultName(Fault fault)
{
    switch (fault) {
    case Fault::Changed:
        return "changed";
    case Fault::Removed:
        return "removed";
    case Fault::Inserted:
        return "inserted";
    case Fault::Reordered:
        return "reordered";
    case Fault::WrongKey:
        break;
    }
    return "wrong key";
}

std::optional<Verdict> verify(Log& log, const QByteArray& key, QString& error)
{
    Verdict verdict;
    const Chain chain(key);
    // Settled before any record is read: under another key no hash would come out right, and the
    // first record would be blamed as changed.
    if (log.isKeyed() != chain.isKeyed() || (log.isKeyed() && log.keyCheck() != chain.keyCheck())) {
        verdict.fault = Fault::WrongKey;
        verdict.why = !log.isKeyed()  ? QStringLiteral("the log's chain is plain SHA-256: it was made without a key")
                      : key.isEmpty() ? QStringLiteral("the log's chain is keyed (HMAC-SHA-256): give its key (--alibi-key FILE)")
                                      : QStringLiteral("the key given is not the key of this log");
        return verdict;
    }

    // With these start values the first record must be number 1 and point to the genesis hash.
    std::string previousHash = toHex(genesisHash());
    std::int64_t previousNumber = 0;
    std::optional<Entry> bad;
    const bool read = log.read(Selection{}, [&](const Entry& e) {
        if (e.number == previousNumber + 1 && e.previousHash == previousHash && selfConsistent(chain, e, e.number)) {
            ++verdict.holding;
            previousNumber = e.number;
            previousHash = e.hash;
            return true;
        }
        // Copied, since it is examined after the read has ended.
        bad = e;
        return false;
    }, error);
    if (!read)
        return std::nullopt;
    verdict.lastNumber = previousNumber;
    // Left empty when no record holds, so that the genesis hash is not given as a record's.
    verdict.lastHash = previousNumber > 0 ? previousHash : std::string();
    if (!bad)
        return verdict;

    // What was done here, told from where the record's own pointer leads.
    const Entry& e = *bad;
    const std::int64_t n = e.number;
    verdict.faultNumber = n;
    const auto say = [&](Fault fault, const QString& why) {
        verdict.fault = fault;
        verdict.why = why;
        return verdict;
    };
    const auto place = [](std::int64_t number) {
        return number > 0 ? QStringLiteral("record %1").arg(number) : QStringLiteral("the start of the log");
    };
    const QString after = place(previousNumber);
    // A gap in the numbers is enough by itself: with 4 the last that holds and 7 next, 5 to 6 are
    // reported.
    if (n > previousNumber + 1) {
        if (n == previousNumber + 2)
            return say(Fault::Removed, QStringLiteral("record %1 is missing (removed): after %2 comes record %3")
                                           .arg(previousNumber + 1).arg(after).arg(n));
        return say(Fault::Removed, QStringLiteral("records %1 to %2 are missing (removed): after %3 comes record %4")
                                       .arg(previousNumber + 1).arg(n - 1).arg(after).arg(n));
    }
    std::optional<std::int64_t> writtenAfter;
    if (e.previousHash == toHex(genesisHash()))
        writtenAfter = 0;
    else
        writtenAfter = log.numberWithHash(e.previousHash, error);
    // No number can mean that no record has this hash or that the lookup failed; error tells the
    // two apart.
    if (!error.isEmpty())
        return std::nullopt;
    if (writtenAfter && *writtenAfter >= n) {
        return say(Fault::Reordered,
                   QStringLiteral("record %1 is out of its place (reordered): it was written after the record now numbered %2")
                       .arg(n).arg(*writtenAfter));
    }
    const auto next = log.entryAt(n + 1, error);
    if (!error.isEmpty())
        return std::nullopt;
    // Tested before the pointer of this record, because an inserted one may carry the right
    // previous hash too.
    if (next && next->previousHash == previousHash) {
        return say(Fault::Inserted,
                   QStringLiteral("record %1 was inserted: the record now numbered %2 was written right after %3")
                       .arg(n).arg(n + 1).arg(after));
    }
    // Number and pointer both fit here, so it was the record's own hash that failed.
    if (e.previousHash == previousHash) {
        return say(Fault::Changed,
                   QStringLiteral("record %1 was changed (or made by hand): its content no longer gives its hash").arg(n));
    }
    // The pointer leads to an earlier record than the last that holds: if 7 points to 4, then 5 to
    // 6 were put between.
    if (writtenAfter) {
        return say(Fault::Inserted, QStringLiteral("records %1 to %2 were inserted: record %3 was written right after %4")
                                        .arg(*writtenAfter + 1).arg(n - 1).arg(n).arg(place(*writtenAfter)));
    }
    // Its hash still fits its stored number, so this record is intact and the one it points to is
    // gone.
    if (selfConsistent(chain, e, n)) {
        return say(Fault::Changed, QStringLiteral("record %1 does not follow %2: %2 was changed and its hash made again "
                                                  "(record %1 was written after a record that is no longer there)")
                                       .arg(n).arg(after));
    }
    // Its predecessor is nowhere: removed, and the records after it renumbered to close the gap;
    // its original number tells how many.
    for (std::int64_t original = n + 1; original <= n + kMostRemovedLookedFor; ++original) {
        // The hash covers the number, so only the number it was written with gives it again:
        // stored as 5 but matching at 8, three are missing.
        if (!selfConsistent(chain, e, original))
            continue;
        const std::int64_t removed = original - n;
        // The plural text has its count filled in already, so in both forms one marker is left for
        // the place.
        const QString what = removed == 1 ? QStringLiteral("a record after %1 is missing (removed), and the records after it")
                                          : QStringLiteral("%1 records after %2 are missing (removed), and the records after them")
                                                .arg(removed);
        return say(Fault::Removed, QStringLiteral("%1 renumbered: record %2 was written as number %3")
                                       .arg(what.arg(after))
                                       .arg(n).arg(original));
    }
    return say(Fault::Changed,
               QStringLiteral("record %1 was changed: it does not follow %2 and its content no longer gives its hash")
                   .arg(n).arg(after));
}

}  // namespace p03::alibi

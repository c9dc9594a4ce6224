#pragma once

#include "alibi_record.h"

#include <QByteArray>

#include <cstdint>

// The chain that makes a change to the log show: each record's hash is taken over the hash of the
// record before it and the record's own content, so that changing, removing, inserting or moving a
// record breaks the hashes from there on. Plain SHA-256, or HMAC-SHA-256 under a key file, which
// whoever can write the log but has not the key cannot rebuild.
//
// The content, for a program of one's own that checks the log: the fields in this order, number,
// time, gateway, port, port_name, gross, tare, net, unit, flags, frames, checksum, program, each
// as one byte 0 (NULL, nothing follows) or 1, then, after a 1, the length of its bytes as 8 bytes
// big-endian and the bytes (text in UTF-8 as the column holds it; the number as decimal digits).
// hash = SHA-256(previous hash's 32 bytes + content), or HMAC-SHA-256(key, the same).
namespace p03::alibi {

inline constexpr int kHashBytes = 32;
// The hash before the first record.
QByteArray genesisHash();

QByteArray content(std::int64_t number, const Record& record);

class Chain {
public:
    // key empty: plain SHA-256.
    explicit Chain(QByteArray key = {}) : m_key(std::move(key)) {}
    bool isKeyed() const { return !m_key.isEmpty(); }
    // previous: the raw 32 bytes.
    QByteArray hash(const QByteArray& previous, std::int64_t number, const Record& record) const;
    // What the log keeps to tell the right key from another one: an HMAC of a fixed text, which
    // says nothing of the key itself. Empty for a plain chain.
    QByteArray keyCheck() const;

private:
    QByteArray m_key;
};

}  // namespace p03::alibi

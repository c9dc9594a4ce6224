/*
 * Turns a numbered record into one unambiguous run of bytes and hashes it behind the hash of the
 * record before it. content() passes the fields through the addField() overloads, and
 * Chain::hash() gives the result to SHA-256 or, when m_key is set, to HMAC-SHA-256. Nothing here
 * looks at the log: the caller supplies the previous hash, genesisHash() for the first record, and
 * the number.
 */
#include "alibi_chain.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace p03::alibi {

namespace {

void addField(QByteArray& out, const char* bytes, std::size_t size)
{
    out.append('\1');
    // The text "12.5" becomes 1, then 0 0 0 0 0 0 0 4, then its four bytes: 13 in all. Without the
    // length, "ab" then "c" would hash like "a" then "bc".
    const auto length = static_cast<std::uint64_t>(size);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(static_cast<char>((length >> shift) & 0xff));
    out.append(bytes, static_cast<qsizetype>(size));
}

void addField(QByteArray& out, const std::string& text)
{
    addField(out, text.data(), text.size());
}

void addField(QByteArray& out, const std::optional<std::string>& text)
{
    // An absent value gives one byte, an empty text nine, so the two hash differently.
    if (text)
        addField(out, *text);
    else
        out.append('\0');
}

}  // namespace

QByteArray genesisHash()
{
    return QByteArray(kHashBytes, '\0');
}

QByteArray content(std::int64_t number, const Record& record)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(256 + record.frames.size() + record.program.size()));
    addField(out, std::to_string(number));
    addField(out, utcText(record.time));
    addField(out, record.gateway);
    addField(out, record.port);
    addField(out, record.portName);
    addField(out, record.gross);
    addField(out, record.tare);
    addField(out, record.net);
    addField(out, record.unit);
    addField(out, record.flags);
    addField(out, record.frames);
    addField(out, std::string(checksumName(record.checksum)));
    addField(out, record.program);
    return out;
}

QByteArray Chain::hash(const QByteArray& previous, std::int64_t number, const Record& record) const
{
    const QByteArray bytes = content(number, record);
    if (m_key.isEmpty()) {
        QCryptographicHash sha(QCryptographicHash::Sha256);
        sha.addData(previous);
        sha.addData(bytes);
        return sha.result();
    }
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, m_key);
    mac.addData(previous);
    mac.addData(bytes);
    return mac.result();
}

QByteArray Chain::keyCheck() const
{
    if (m_key.isEmpty())
        return {};
    return QMessageAuthenticationCode::hash("p03 alibi key check", m_key, QCryptographicHash::Sha256);
}

}  // namespace p03::alibi

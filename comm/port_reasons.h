#pragma once

#include "CommPortDriver.h"
#include "tcp_source.h"

#include <QString>

// Why a serial port or a TCP source failed, in the one table of words every program takes its
// reasons from: p03's messages (English, with what the system said), the windows' boxes and tool
// tips (Brazilian Portuguese), the monitor (either, as its user reads).
namespace p03 {

enum class Language { English, Portuguese };

// A failure as its component reported it: the kind (CommPortDriver::PortError, or
// TcpSource::SourceError when tcp), the system's own words (errorString()), and the figures some
// kinds tell. A value, so that it can be kept and sent to another thread.
struct LinkFailure {
    bool tcp = false;
    int error = 0;
    QString systemWords;
    int timeoutMs = 0;        // a write's OutputTimeout, or the connection's connectTimeout
    qint64 unsentBytes = 0;   // of a write that timed out
    qint64 frameBytes = 0;    // what that write was given

    static LinkFailure of(const CommPortDriver& port, qint64 frameBytes = 0)
    {
        return {false, port.error(), port.errorString(), port.OutputTimeout(), port.unsentBytes(), frameBytes};
    }
    static LinkFailure of(const TcpSource& source)
    {
        return {true, source.error(), source.errorString(), source.connectTimeout(), 0, 0};
    }
    bool operator==(const LinkFailure&) const = default;
};

// Plain: the kind in a few words, for a window ("no such device", "dispositivo não encontrado").
// Detailed: with the system's words and the figures where they say more, for a tool's message or
// a log ("not a serial device (Inappropriate ioctl for device)", "no answer within 5000 ms").
enum class Detail { Plain, Detailed };

QString failureReason(const LinkFailure& failure, Language language, Detail detail = Detail::Plain);

}  // namespace p03

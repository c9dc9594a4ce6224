#pragma once

#include "http_service.h"

#include <QByteArray>

// The weight service behind listen --http (http_service.h), on Qt HTTP Server and Qt WebSockets.
namespace p03::cli {

// The most a client may hold of the service: bytes of one request, seconds to send it, the
// connections open at once, the events a slow reader may leave unread, the weighings waited for.
struct HttpLimits {
    qint64 requestBytes = 32 * 1024;
    int requestSeconds = 10;
    int connections = 4096;
    qint64 unreadBytes = 256 * 1024;
    int waiting = 4096;
};

HttpService* makeWeightService(const HttpSettings& settings, const std::vector<HttpScale>& scales,
                               HttpSendCommand send, const HttpLimits& limits = {}, HttpAlibi alibi = {});

// The status page, in Portuguese or English; its buttons only when commands are on.
QByteArray statusPage(bool portuguese, bool commands);

}  // namespace p03::cli

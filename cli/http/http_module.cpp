// The weight service's module (http_service.h): what listen --http loads, its one exported symbol.
#include "http_service.h"
#include "p03_version.h"
#include "weight_service.h"

#include <QtNetwork/qtnetworkglobal.h>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

namespace {

using namespace p03::cli;

HttpService* create(const HttpSettings& settings, const std::vector<HttpScale>& scales, HttpSendCommand send,
                    HttpAlibi alibi)
{
    return makeWeightService(settings, scales, std::move(send), {}, std::move(alibi));
}

bool tlsAvailable()
{
#if QT_CONFIG(ssl)
    return QSslSocket::supportsSsl();
#else
    return false;  // the Qt built for Windows here has no TLS
#endif
}

const HttpModule kModule = {{P03_VERSION}, &create, &tlsAvailable};

}  // namespace

P03_MODULE_ENTRY const ModuleHeader* p03_http_module()
{
    return &kModule.header;
}

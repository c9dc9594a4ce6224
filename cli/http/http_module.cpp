// The weight service's module (http_service.h): what listen --http loads, its one exported symbol.
#include "http_service.h"
#include "p03_version.h"
#include "weight_service.h"

#include <QSslSocket>

namespace {

using namespace p03::cli;

HttpService* create(const HttpSettings& settings, const std::vector<HttpScale>& scales, HttpSendCommand send)
{
    return makeWeightService(settings, scales, std::move(send));
}

bool tlsAvailable()
{
    return QSslSocket::supportsSsl();
}

const HttpModule kModule = {{P03_VERSION}, &create, &tlsAvailable};

}  // namespace

P03_MODULE_ENTRY const ModuleHeader* p03_http_module()
{
    return &kModule.header;
}

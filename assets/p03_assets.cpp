#include "p03_assets.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initAssetsResource()
{
    Q_INIT_RESOURCE(assets);
}

namespace p03 {

void initAssets()
{
    initAssetsResource();
}

}  // namespace p03

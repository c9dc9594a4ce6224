#pragma once

#include <QString>

namespace p03 {

// Registers the pictures compiled into p03_assets; call before loading any of them.
void initAssets();

// Resource paths of the pictures.
inline const QString kScalePicture = QStringLiteral(":/p03/scale.gif");
inline const QString kPartnerLogo = QStringLiteral(":/p03/partner_logo.gif");
inline const QString kMakerLogo = QStringLiteral(":/p03/maker_logo.jpg");
inline const QString kPlugIcon = QStringLiteral(":/p03/plug.png");
inline const QString kPlugOffIcon = QStringLiteral(":/p03/plug_off.png");
inline const QString kSendIcon = QStringLiteral(":/p03/send.png");

}  // namespace p03

#pragma once

#include <QIcon>
#include <QImage>

namespace monitor {

// The monitor's icon, drawn in code at any size (crisp on high-DPI screens): a display with a
// weight curve that settles, over the bar of a scale.
QImage monitorIconImage(int size);
QIcon monitorIcon();

}  // namespace monitor

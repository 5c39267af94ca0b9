// The program's icon, painted in code: no image file to ship or to lose.
#pragma once

#include <QPixmap>

namespace quandrel {

QPixmap QuandrelIcon(int width, int height);

}  // namespace quandrel

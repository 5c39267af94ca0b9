// The program's icon: the same picture the desktop shows for the launcher, built into the
// program so that no image file can go missing.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace quandrel {

// The icon at the given size in pixels.
QPixmap QuandrelIcon(int width, int height);

// Every size, for window icons.
QIcon QuandrelWindowIcon();

}  // namespace quandrel

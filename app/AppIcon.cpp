#include "app/AppIcon.h"

#include <array>

namespace quandrel {

namespace {
constexpr std::array kSizes{16, 22, 24, 32, 48, 64, 128, 256};

QString resourceName(int size) { return QStringLiteral(":/icons/quandrel-%1.png").arg(size); }
}  // namespace

QPixmap QuandrelIcon(int width, int height)
{
    // The smallest picture at least as large as asked for, scaled down smoothly.
    int chosen = kSizes.back();
    for (int size : kSizes) {
        if (size >= std::max(width, height)) {
            chosen = size;
            break;
        }
    }
    return QPixmap(resourceName(chosen)).scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QIcon QuandrelWindowIcon()
{
    QIcon icon;
    for (int size : kSizes)
        icon.addFile(resourceName(size), QSize(size, size));
    return icon;
}

}  // namespace quandrel

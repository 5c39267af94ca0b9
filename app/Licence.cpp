/*
 * Gives the licence name from a build-time macro and adds a label showing it, with a tooltip on
 * its terms, to the about panel.
 */
#include "app/Licence.h"

#include <QLabel>

namespace quandrel {

const char *LicenceName() { return QUANDREL_LICENSE; }

void AddLicenceLine(QWidget *aboutPanel)
{
    auto *line = new QLabel(QStringLiteral("许可证:") + QString::fromUtf8(LicenceName()), aboutPanel);
    line->setObjectName(QStringLiteral("lblLicense"));
    line->move(250, 14);
    line->adjustSize();
    line->setToolTip(QStringLiteral("GNU 通用公共许可证第 3 版或(由你选择)任何更新的版本。"
                                    "本程序不提供任何担保。"));
}

}  // namespace quandrel

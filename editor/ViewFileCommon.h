// Private to the editor window's sources: what its pieces share.
#pragma once

#include <QString>

namespace quandrel::viewfile {

// The title of every message the editor shows.
inline QString Title() { return QStringLiteral("Quandrel"); }

}  // namespace quandrel::viewfile

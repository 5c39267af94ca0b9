// Private to the editor window's sources: what its pieces share.
#pragma once

#include <QGuiApplication>
#include <QString>

namespace quandrel::viewfile {

// The title of every message the editor shows.
inline QString Title() { return QStringLiteral("Quandrel"); }

// A wait cursor while a long step runs in one go.
class WaitCursor final {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

}  // namespace quandrel::viewfile

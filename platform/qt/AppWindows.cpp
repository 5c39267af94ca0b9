/*
 * Qt window helpers: minimising one window minimises every visible top-level window together, and
 * a restored window is shown normal, raised and activated.
 */
#include "platform/qt/AppWindows.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace quandrel {

void MinimizeApplication()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !w->isMinimized())
            w->showMinimized();
    }
}

bool MinimizeApplicationOn(QWidget *window, QEvent *event)
{
    if (event->type() != QEvent::WindowStateChange || !window->isMinimized())
        return false;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    // A window that was already minimised before this change is left alone; only a fresh
    // minimisation spreads.
    if (change->oldState() & Qt::WindowMinimized)
        return false;
    MinimizeApplication();
    return true;
}

void ShowNormalWindow(QWidget *window)
{
    window->showNormal();
    window->raise();
    window->activateWindow();
}

}  // namespace quandrel

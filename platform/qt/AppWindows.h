// Application-wide window helpers. UI thread only.
#pragma once

class QWidget;
class QEvent;

namespace quandrel {

// Minimises every visible top-level window of the application together.
void MinimizeApplication();

// For a window's changeEvent: when the event is the window becoming minimised, minimise the whole
// application instead of this window alone. True when it did so.
bool MinimizeApplicationOn(QWidget *window, QEvent *event);

// Shows a top-level window in its normal state, raised and active. MinimizeApplication's
// showMinimized() leaves a start-minimised hint on the window that outlives a restore by the
// window manager, so a later plain show() would map the window minimised.
void ShowNormalWindow(QWidget *window);

}  // namespace quandrel

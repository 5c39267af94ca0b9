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

}  // namespace quandrel

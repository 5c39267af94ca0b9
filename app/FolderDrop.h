// A folder given to the main window from outside: on the command line, or dropped on it from a
// file manager. UI thread only.
#pragma once

#include <QString>

class QMimeData;
class TMainForm;

namespace quandrel {

// Puts folder into the folder boxes of the three modes (the program's start with a FOLDER).
void FillFolderBoxes(TMainForm &window, const QString &folder);

// The folder that a drag carries: its first URL, when that is a local folder; empty otherwise
// (a file, a remote URL, plain text), so such drags keep their usual meaning.
QString DraggedFolder(const QMimeData *mime);

// Lets a folder dropped anywhere on the window, its fields included, fill the folder box of
// the mode shown.
void AcceptFolderDrops(TMainForm &window);

}  // namespace quandrel

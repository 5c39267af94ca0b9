// The question an undo button asks before it takes a run back: which run (start time, folder,
// find and replace texts, number of files). No Qt.
#pragma once

#include <string>

#include "jobs/Commands.h"

namespace quandrel {

// The question for the run PrepareUndo(fields) would take back; empty when there is no such run
// (PrepareUndo then says why).
std::string UndoQuestion(const UndoFields &fields, const Encodings &names);

}  // namespace quandrel

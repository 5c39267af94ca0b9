// The one error type of the program: it carries the message text that a job shows as a row's
// remark and a window shows in its message box.
#pragma once

#include <stdexcept>
#include <string>

namespace quandrel {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message) : std::runtime_error(message) { }
};

// The error for a reservation that cannot be made; its text is fixed.
inline Error OutOfMemory() { return Error("Out of memory"); }

}  // namespace quandrel

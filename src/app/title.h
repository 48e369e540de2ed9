#pragma once

#include <string>

namespace app {

// The title the program shows on its notices and error report: the executable's file name
// without folder, cut at its first ".", every letter after the first lower-cased. A path that
// /proc marks " (deleted)" names the same file.
std::string ApplicationTitleFromPath(const std::string& exe_path);

// The title of this process, from /proc/self/exe (argv[0] as a fallback).
const std::string& ApplicationTitle();

// The text of the error report: the error's own text, with a full stop added when it lacks one.
std::string ErrorReportText(const std::string& what);

}  // namespace app

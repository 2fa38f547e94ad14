// Command lines: which program one names, and its arguments.
//
// A command line (environment strings expanded) is "\"<program>\" <arguments>" or an unquoted
// "<program> <arguments>". An unquoted command line with spaces is taken as the longest of its
// space-separated beginnings that names a file, so that "C:\Program Files\TD\svc.exe" never starts
// a "C:\Program.exe" someone put there (Windows would try the shortest first). Arguments are
// separated by spaces or tabs; double quotes group and are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::win32 {

// The command line with its environment strings expanded (%SystemRoot% and the like).
std::u16string ExpandedCommandLine(const std::u16string& commandLine);

// The program file and then its arguments; false when the command line names no file.
bool ResolveCommandLine(const std::u16string& commandLine, std::vector<std::u16string>* argv);

// The arguments of `text` as a program's argv sees them.
std::vector<std::u16string> SplitArguments(std::u16string_view text);

}  // namespace platform::win32

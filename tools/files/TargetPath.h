// The relative paths TTargetDir takes, split into their names, and the paths its messages
// show; shared by its POSIX and Windows halves. Not for: paths outside a target folder.
#pragma once

#include <string>
#include <vector>

// The names of Relative, separated by '\' or '/'; separators at either end or doubled
// name nothing. Raises Exception for a name "." or "..", which would leave the folder.
std::vector<std::string> TargetNames(const std::string &Relative);

// Root and the first Count of Names, joined by Separator.
std::string ShownTargetPath(const std::string &Root, const std::vector<std::string> &Names, size_t Count,
                            char Separator);

// A setup manifest made from a folder, so that no file list is written by hand: every
// regular file of the folder becomes one entry under a resource name derived from its
// file name, and the given setup commands form the command line.
//
// Used by `build --dir DIR --command ...` (packed at once) and `init` (written out for
// the vendor to edit). The text is a source manifest: CheckSourceManifest checks it like
// any other.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

// The file names of every regular file of dir (symbolic links to one count), in byte
// order. A subfolder, or anything else that is no regular file, is refused: the launcher
// writes one flat folder. Leaves out the file skip names, if any (init's own output).
std::vector<std::string> ListPackageFolder(const std::string &dir, const std::string &skip = std::string());

// Refuses (Exception naming each) the files of dir among fileNames that are symbolic
// links to a file outside dir: a link planted in a product folder would pack whatever it
// names (build --follow-links packs them on purpose). Links within dir stay allowed.
void CheckLinksStayInFolder(const std::string &dir, const std::vector<std::string> &fileNames);

// A resource name for fileName that no name of taken (upper-case keys) has yet, and
// records it there: the file name in capital letters, with every character a resource
// name cannot carry (outside printable ASCII, '=', a blank or a leading '#') made '_';
// a name taken already, or HEADER, gets "_2", "_3", ... appended.
std::string PayloadNameFor(const std::string &fileName, std::unordered_set<std::string> &taken);

// Refuses (EUsageError) a --command that is empty or holds '|' or a line end: each
// command is given on its own.
void CheckCommandOptions(const std::vector<std::string> &commands);

// The manifest text: the commands joined by '|', then NAME=FILE for every file. With
// comments, a few lines at the top say what the lines mean (for init).
std::string MakeManifest(const std::vector<std::string> &commands, const std::vector<std::string> &fileNames,
                         bool withComments);

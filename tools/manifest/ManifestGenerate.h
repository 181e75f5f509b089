// A setup manifest made from a folder, so that no file list is written by hand: every
// regular file of the folder and its subfolders becomes one entry under a resource name
// derived from its path, every empty folder a folder entry, and the given setup
// commands form the command line.
//
// Used by `build --dir DIR --command ...` (packed at once) and `init` (written out for
// the vendor to edit). The text is a source manifest: CheckSourceManifest checks it like
// any other.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

// What a product folder holds: the paths below it of every regular file (symbolic links
// to one count) and of every empty folder, components separated by '\', each list in
// byte order; Tree when it has a subfolder at all (a flat folder packs as it always did).
struct TPackageFolder {
  std::vector<std::string> Files, EmptyFolders;
  bool Tree = false;
};
// Refuses anything that is no regular file or folder (a link to a folder among them),
// and names holding '\', which Windows would split. Leaves out the file skip names, if
// any (init's own output).
TPackageFolder ListPackageFolder(const std::string &dir, const std::string &skip = std::string());

// Where the source of a manifest's file name (a path with '\') lies below dir.
std::string SourcePath(const std::string &dir, const std::string &fileName);
// dir as a message names it: as given ("." for none) and, when that differs, the full
// path it resolves to, "files (/home/vendor/acme/files)".
std::string SourceFolderShown(const std::string &dir);

// Refuses (Exception naming each) the files of dir among fileNames that are symbolic
// links to a file outside dir: a link planted in a product folder would pack whatever it
// names (build --follow-links packs them on purpose). Links within dir stay allowed.
void CheckLinksStayInFolder(const std::string &dir, const std::vector<std::string> &fileNames);

// A resource name for fileName that no name of taken (upper-case keys) has yet, and
// records it there: the file name in capital letters, with every character a resource
// name cannot carry (outside printable ASCII, '=', a blank, '\' or a leading '#') made
// '_'; with utf8 (a package of UTF-8 names) the characters of KnownCaseCharacter stay.
// A name taken already, or HEADER, gets "_2", "_3", ... appended.
std::string PayloadNameFor(const std::string &fileName, std::unordered_set<std::string> &taken, bool utf8 = false);

// Refuses (EUsageError) a --command that is empty or holds '|' or a line end: each
// command is given on its own.
void CheckCommandOptions(const std::vector<std::string> &commands);

// The manifest text: the commands joined by '|', then NAME=FILE for every file and
// =FOLDER\ for every empty folder. With comments, a few lines at the top say what the
// lines mean (for init).
std::string MakeManifest(const std::vector<std::string> &commands, const TPackageFolder &folder, bool utf8Names,
                         bool withComments);

// Whether a package of these file names and commands gets UTF-8 names: asked for, or
// text outside ASCII with no code page to convert it for.
bool NeedsUtf8Names(const TPackageFolder &folder, const std::vector<std::string> &commands, unsigned codePage,
                    bool asked);

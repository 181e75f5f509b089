// --run-folder NAME of vestrelpack build: the folder below %ProgramData% in which an
// elevated launcher makes its private folder (the form's runfolder=, SetupProc.h's
// TempDirParent).
//
// Portable. Not for the launcher: it reads the name from its form, which takes only what
// this takes. Rules: the launcher's own file name rules (FileNameFault) for one name: no
// path (no '\', '/' or ':', not . or ..), no device name, no character Windows file
// names cannot carry, no dot or blank at its end; UTF-8 beyond ASCII is fine.
#pragma once

#include <string>

// NAME as given; raises EUsageError naming what is wrong with it.
std::string ParseRunFolder(const std::string &value);

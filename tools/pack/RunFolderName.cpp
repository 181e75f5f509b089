#include "tools/pack/RunFolderName.h"

#include "runner/package/Manifest.h"
#include "tools/cli/UsageError.h"

std::string ParseRunFolder(const std::string &value) {
  const std::string quoted = "\"" + value + "\"";
  switch (FileNameFault(value)) {
    case TFileNameFault::None: return value;
    case TFileNameFault::Empty: throw EUsageError("--run-folder takes a folder name, not \"\"");
    case TFileNameFault::LeavesFolder:
      throw EUsageError("--run-folder takes one folder name (below %ProgramData%), not a path: " + quoted);
    case TFileNameFault::DeviceName: throw EUsageError("--run-folder " + quoted + " is a Windows device name");
    case TFileNameFault::BadCharacter:
      throw EUsageError("--run-folder " + quoted + " holds a character Windows file names cannot carry");
    case TFileNameFault::TrailingDotOrBlank:
      throw EUsageError("--run-folder " + quoted + " ends with a dot or blank, which Windows drops");
  }
  return value;
}

// vinstall.exe: the sample package's own setup program, standing in for a vendor's
// installer. The launcher expands it beside the package files and starts it from there.
//
//   vinstall.exe [/Q] PACKAGE.vpk [/Q] [/D=TARGET]
// A package file (.vpk) is text: "name <package name>", "folder <subfolder>", then one
// "file <name>" line per file to install; the files lie beside it in the current
// directory. They are copied into TARGET\<subfolder> (TARGET defaults to
// C:\VestrelSample), and every step is appended to TARGET\install.log and, without /Q,
// printed. Exit code 0, or 1 when a file cannot be read or written.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_log;
bool g_quiet = false;

void Report(const std::string &line) {
  if (!g_quiet) std::printf("vinstall: %s\n", line.c_str());
  std::ofstream(g_log, std::ios::app) << line << "\r\n";
}

}  // namespace

int main(int argc, char **argv) {
  std::string package, target = "C:\\VestrelSample";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "/Q" || arg == "/q")
      g_quiet = true;
    else if (arg.rfind("/D=", 0) == 0)
      target = arg.substr(3);
    else
      package = arg;
  }
  CreateDirectoryA(target.c_str(), nullptr);
  g_log = target + "\\install.log";
  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  Report("started in " + std::string(cwd) + " for " + package + (g_quiet ? " (quiet)" : ""));

  std::ifstream in(package);
  if (!in) {
    Report("cannot read package " + package);
    return 1;
  }
  std::string line, name = package, folder = ".";
  std::vector<std::string> files;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string key, value;
    fields >> key;
    std::getline(fields >> std::ws, value);
    if (key == "name")
      name = value;
    else if (key == "folder")
      folder = value;
    else if (key == "file")
      files.push_back(value);
  }
  const std::string dest = target + "\\" + folder;
  CreateDirectoryA(dest.c_str(), nullptr);
  for (const std::string &file : files) {
    if (!CopyFileA(file.c_str(), (dest + "\\" + file).c_str(), FALSE)) {
      Report("cannot install " + file + " into " + dest);
      return 1;
    }
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data);
    Report("installed " + file + " (" + std::to_string(data.nFileSizeLow) + " bytes) into " + dest);
  }
  Report("package " + name + ": " + std::to_string(files.size()) + " files installed");
  return 0;
}

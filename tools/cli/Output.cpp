// See Output.h.
#include "tools/cli/Output.h"

#include <cstdio>

#include "tools/cli/Terminal.h"
#include "tools/text/Printable.h"

TOutputMode OutputMode = TOutputMode::Normal;

void Note(const std::string &Text) {
  if (OutputMode != TOutputMode::Quiet) std::fprintf(stderr, "vestrelpack: %s\n", Text.c_str());
}

TProgress::TProgress(const char *Verb)
    : verb_(Verb),
      live_(OutputMode == TOutputMode::Normal && StderrIsTerminal()),
      lines_(OutputMode == TOutputMode::ProgressLines) {}

TProgress::~TProgress() {
  if (live_ && used_) std::fprintf(stderr, "\r\033[K");
}

bool TProgress::Due(size_t Key, int &Percent) {
  if (!live_ && !lines_) return false;
  // A log gets a line per item and per tenth; the terminal's line follows every percent.
  if (lines_) Percent = Percent / 10 * 10;
  if (used_ && Key == index_ && Percent == percent_) return false;
  index_ = Key;
  percent_ = Percent;
  return true;
}

void TProgress::Step(size_t Index, size_t Count, const std::string &What, int Percent) {
  int shown = Percent;
  if (!Due(Index, shown)) return;
  Draw(std::string(verb_) + " " + std::to_string(Index + 1) + "/" + std::to_string(Count) + " " + Printable(What) +
       " " + std::to_string(shown) + "%");
}

void TProgress::Overall(size_t Done, size_t Count, const std::string &LastDone, int Percent) {
  int shown = Percent;
  if (!Due(Done, shown)) return;
  Draw(std::string(verb_) + " " + std::to_string(shown) + "% (" + std::to_string(Done) + "/" + std::to_string(Count) +
       " done" + (Done ? ", last " + Printable(LastDone) : "") + ")");
}

void TProgress::Draw(const std::string &Text) {
  used_ = true;
  if (lines_)
    std::fprintf(stderr, "%s\n", Text.c_str());
  else
    std::fprintf(stderr, "\r\033[K%s", Text.c_str());
  std::fflush(stderr);
}

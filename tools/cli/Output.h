// What goes to standard error besides errors: the notes of the commands and their
// progress, as -q and --progress choose.
#pragma once

#include <cstddef>
#include <string>

// What goes to standard error besides errors: the live progress line on a terminal
// (Normal), plain progress lines for logs (--progress), or nothing (-q).
enum class TOutputMode { Normal, ProgressLines, Quiet };
extern TOutputMode OutputMode;

// "vestrelpack: Text" on standard error, unless -q.
void Note(const std::string &Text);

// Progress on standard error: one line rewritten in place on a terminal (cleared when
// the object goes), a plain line per item and per tenth of it (of the whole, for items
// worked on together) with --progress, and nothing otherwise.
class TProgress {
public:
  explicit TProgress(const char *Verb);
  ~TProgress();
  TProgress(const TProgress &) = delete;
  TProgress &operator=(const TProgress &) = delete;
  // Item Index of Count, and how far into it (0..100); redrawn only when that changes.
  void Step(size_t Index, size_t Count, const std::string &What, int Percent = 0);
  // Items worked on together: Done of Count finished, LastDone the latest of them, and
  // Percent (0..100) of the whole work; redrawn only when Done or Percent changes.
  void Overall(size_t Done, size_t Count, const std::string &LastDone, int Percent);

private:
  // Whether the line for Key (an item, or a count done) at Percent is new enough to
  // draw; Percent comes back as shown (tenths in a log). Records what is drawn.
  bool Due(size_t Key, int &Percent);
  void Draw(const std::string &Text);

  const char *verb_;
  bool live_, lines_, used_ = false;
  size_t index_ = 0;
  int percent_ = 0;
};

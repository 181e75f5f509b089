/* acme-setup.exe: the example product's setup program. It says which files the launcher
   unpacked beside it, unless /Q; exit code 0 when they are all there, 1 otherwise. */
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  static const char *const files[] = {"readme.txt", "docs\\licence.txt"};
  int quiet = argc > 1 && strcmp(argv[1], "/Q") == 0;
  int missing = 0;
  for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
    FILE *f = fopen(files[i], "rb");
    if (f) fclose(f);
    else missing = 1;
    if (!quiet) printf("acme-setup: %s %s\n", files[i], f ? "unpacked" : "missing");
  }
  return missing;
}

// Holds a file open and shares it with no one, as an editor or a
// spreadsheet may, until its standard input ends: hold_file.exe FILE.
// Writes "held" on standard output once it holds the file.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::puts("held");
  std::fflush(stdout);
  char got;
  while (std::fread(&got, 1, 1, stdin) == 1) {
  }
  CloseHandle(file);
  return 0;
}

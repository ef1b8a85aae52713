// Starts a command line the way Explorer starts the command of a menu entry,
// for the installer's tests under Wine: the command line exactly as written in
// COMMAND_FILE (UTF-8), in a console of its own (Explorer has none to share),
// in WORKING_FOLDER. Waits for the started process and exits with its status.
//   run_as_explorer COMMAND_FILE WORKING_FOLDER
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::wstring widen(const std::string& text, UINT code_page) {
  const int size =
      ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        size);
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: run_as_explorer COMMAND_FILE WORKING_FOLDER\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::wstring command_line = widen(std::string(std::istreambuf_iterator<char>(file), {}), CP_UTF8);
  const std::wstring folder = widen(argv[2], CP_ACP);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                        nullptr, folder.c_str(), &startup, &process)) {
    std::fprintf(stderr, "CreateProcessW failed: error %lu\n", ::GetLastError());
    return 2;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 2;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

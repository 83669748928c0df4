// A command interpreter for the Windows tests that ends with the exit code
// $TW_EXIT (hexadecimal, as Windows writes its status codes) instead of
// carrying out a command that begins with the word $TW_ON (ren, dir or
// copy): through ExitProcess, or with $TW_HOW=terminate through
// TerminateProcess, the way another program ends one. With $TW_HOW=after
// it first has the real interpreter carry the command out, then ends so.
// Every other command goes to the real typwacht-cmd.exe ($TW_CMD), whose
// exit code it passes on.
#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <string_view>

namespace {

std::wstring variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(n < value.size() ? n : 0);
  return value;
}

// The command text: everything after "/C " of the raw command line, which
// the program that started this one wrote as "<interpreter>" /C TEXT.
std::wstring commandText() {
  std::wstring_view line(GetCommandLineW());
  const std::size_t slashC = line.find(L" /C ");
  return slashC == std::wstring_view::npos ? std::wstring() : std::wstring(line.substr(slashC + 4));
}

bool beginsWithWord(std::wstring_view text, std::wstring_view word) {
  if (word.empty() || text.size() <= word.size() || text[word.size()] != L' ') return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(word[i])) return false;
  return true;
}

// The real interpreter on the same command, with this process's standard
// handles; its exit code, or 1 when it could not be started.
DWORD carryOut(const std::wstring& text) {
  const std::wstring interpreter = variable(L"TW_CMD");
  std::wstring line = L"\"" + interpreter + L"\" /C " + text;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return 1;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace

int main() {
  const std::wstring text = commandText();
  if (!beginsWithWord(text, variable(L"TW_ON"))) ExitProcess(carryOut(text));
  const std::wstring how = variable(L"TW_HOW");
  if (how == L"after") carryOut(text);
  const auto code = static_cast<UINT>(std::wcstoul(variable(L"TW_EXIT").c_str(), nullptr, 16));
  if (how == L"terminate") TerminateProcess(GetCurrentProcess(), code);
  ExitProcess(code);
}

#include "os/locale.h"
#include "os/win32_system.h"

namespace tw::os {

namespace {

// A variable of the process's environment, as UTF-8; empty when it is
// unset or no text.
std::string variable(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return toUtf8(value).value_or(std::string());
    }
    value.resize(length);
  }
}

// The user's UI language as a locale name: "de-AT" becomes "de_AT".
std::string uiLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0)
    return {};
  std::string locale = toUtf8(name).value_or(std::string());
  for (char& c : locale)
    if (c == '-') c = '_';
  return locale;
}

}  // namespace

LocaleSettings localeSettings() {
  LocaleSettings settings;
  settings.language = variable(L"LANGUAGE");
  settings.lcAll = variable(L"LC_ALL");
  settings.lcMessages = variable(L"LC_MESSAGES");
  settings.lang = variable(L"LANG");
  settings.systemDefault = uiLanguage();
  return settings;
}

}  // namespace tw::os

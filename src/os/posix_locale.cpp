/*
 * Copies four locale variables from the environment without ranking them; an unset one becomes an
 * empty string, the same as one set empty.
 */
#include <cstdlib>

#include "os/locale.h"

namespace tw::os {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

LocaleSettings localeSettings() {
  LocaleSettings settings;
  settings.language = variable("LANGUAGE");
  settings.lcAll = variable("LC_ALL");
  settings.lcMessages = variable("LC_MESSAGES");
  settings.lang = variable("LANG");
  return settings;
}

}  // namespace tw::os

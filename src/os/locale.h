// The language a program's messages are in, as GNU gettext chooses it, by
// the names of the locale alone: no locale of the system needs to be
// generated, no catalogue file is looked for, no codeset is asked.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tw::os {

// What the choice is made by. An empty value counts as unset, as it does
// for the C library.
struct LocaleSettings {
  std::string language;    // LANGUAGE: a list of languages, "de:en"
  std::string lcAll;       // LC_ALL
  std::string lcMessages;  // LC_MESSAGES
  std::string lang;        // LANG
  // The locale of the system where no variable names one: on Windows the
  // user's UI language (GetUserDefaultUILanguage) as "de_AT"; empty on
  // POSIX, where such a program's locale is C.
  std::string systemDefault;
};

// This process's settings.
LocaleSettings localeSettings();

// The catalogue of `catalogues` ("de", "en": languages, as locale names
// begin) that gettext would take the messages from; empty for the texts as
// the program holds them. The messages locale is the first of LC_ALL,
// LC_MESSAGES and LANG that is set, else the system's default, else C.
// Where it is C or POSIX, LANGUAGE is ignored and the texts stay as they
// are; else the languages are LANGUAGE's entries in their order where it
// is set, or the messages locale alone. Each, "ll_CC.codeset@modifier", is
// looked for as it is and without its parts, down to "ll"; the first that
// has a catalogue wins. An entry C or POSIX, or the end of the list, means
// the texts as they are (LANG is no fallback for a LANGUAGE without a
// catalogue).
std::string_view messagesCatalogue(const LocaleSettings& settings, std::span<const std::string_view> catalogues);

}  // namespace tw::os

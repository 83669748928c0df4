// The interpreter's own German messages (UTF-8), each one line.
#pragma once

#include <string_view>

namespace tw::command::text {

inline constexpr std::string_view kUnknownCommand = "Befehl oder Dateiname nicht gefunden";
// DIR writes this after its header; COPY only when every source was missing or a folder.
inline constexpr std::string_view kFileNotFound = "Datei nicht gefunden";
inline constexpr std::string_view kPathNotFound = "Pfad nicht gefunden";
// The count is fixed because COPY makes one destination however many sources it joins: a+b into c
// still reports 1.
inline constexpr std::string_view kCopiedOne = "        1 Datei(en) kopiert";
// Chosen by file id, not name, before the destination is made; one matching source refuses the
// whole COPY.
inline constexpr std::string_view kCopyOntoItself = "Datei kann nicht auf sich selbst kopiert werden";
inline constexpr std::string_view kDuplicateOrNotFound = "Doppelter Dateiname oder Datei nicht gefunden";
inline constexpr std::string_view kInvalidName = "Unzulässiger Dateiname";
inline constexpr std::string_view kAccessDenied = "Zugriff verweigert";
inline constexpr std::string_view kDiskFull = "Nicht genügend Speicherplatz auf dem Datenträger";
// Kept as a constant so that sayDirectly can write it without allocating.
inline constexpr std::string_view kOutOfMemory = "Nicht genügend Arbeitsspeicher";
inline constexpr std::string_view kDeviceError = "Geräte-E/A-Fehler";
inline constexpr std::string_view kAccessError = "Pfad-/Datei-Zugriffsfehler";
inline constexpr std::string_view kSyntaxError = "Syntaxfehler";
inline constexpr std::string_view kUsage = "Aufruf: typwacht-cmd /C BEFEHL";

}  // namespace tw::command::text

#pragma once

#include <windows.h>

// FileSystem's own names; the Win32 functions are called by their A names.
#undef CopyFile
#undef ReplaceFile

#include <optional>
#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "platform/text.h"

namespace quillox {

// Text in the ANSI code page, as the A functions give it, as code page 866.
std::string Cp866FromAnsi(std::string_view ansi);

// Text in the ANSI code page in `charset`.
std::string TextFromAnsi(std::string_view ansi, Charset charset);

// Text in the ANSI code page as UTF-16, for the console.
std::wstring WideFromAnsi(std::string_view ansi);

// UTF-16 text in the ANSI code page; nothing when a character does not fit.
std::optional<std::string> AnsiFromWide(const std::wstring& wide);

// A path as the A functions can take it: the path itself when the ANSI code
// page holds it, else its short form when that one fits; nothing otherwise
// (no short form, or one that does not fit either).
std::optional<std::string> AnsiPathName(const std::wstring& path);

// Code page 866 text as UTF-16, for the console.
std::wstring WideFromCp866(std::string_view cp866);

LocalTime LocalTimeFromSystemTime(const SYSTEMTIME& time);

// How PauseMilliseconds waits: on a high-resolution waitable timer, or, where
// the system lacks or refuses one (before Windows 10 1803, XP included), with
// Sleep and the timer resolution raised to 1 ms until EndPauses.
enum class PauseMethod { kHighResolutionTimer, kRaisedResolution };

// Sets up the pauses, which the first pause otherwise does with the timer.
void PreparePauses(PauseMethod method);

// Ends what PreparePauses set up; before the process ends.
void EndPauses();

// Opens a file on disk, never inheritable; INVALID_HANDLE_VALUE for anything
// else at the path (a pipe, a console, a device), which could keep a read or
// a write waiting.
HANDLE OpenDiskFile(const std::string& path, DWORD access, DWORD share, DWORD disposition);

// What stands at a log's name, as its own entry's attributes and reparse tag
// tell: the file itself; a file that the system shows only through a filter
// of its file system (a cloud file's placeholder, a deduplicated file), to be
// opened through it; a link or a junction (a name surrogate), or a reparse
// point of no known tag, never written through; or a directory or a device.
enum class LogEntry { kFile, kThroughFilter, kLink, kNotAFile };
LogEntry JudgeLogEntry(DWORD attributes, DWORD reparse_tag);

// The name of the mutex through which runs appending to the file at `path`
// queue for it in queue `queue` (0, or a later one that runs move to past a
// run that hangs holding the turn of the one before): "Global\quillox-append-",
// a hash of its full path, and for a later queue "-" and its number.
std::string AppendTurnName(const std::string& path, int queue);
// The name of the semaphore whose count the holders of the turn named
// `turn_name` raise as they take it and while they are at work on the file.
std::string AppendTurnCountName(const std::string& turn_name);

// The whole seconds from `earlier` to `later`, negative when it comes first.
int64_t SecondsBetween(const FILETIME& earlier, const FILETIME& later);

// Writes all of `bytes`; false on any failure.
bool WriteAll(HANDLE handle, std::string_view bytes);

}  // namespace quillox

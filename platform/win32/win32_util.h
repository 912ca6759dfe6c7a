#pragma once

#include <windows.h>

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

// Code page 866 text as UTF-16, for the console.
std::wstring WideFromCp866(std::string_view cp866);

LocalTime LocalTimeFromSystemTime(const SYSTEMTIME& time);

// Opens a file on disk, never inheritable; INVALID_HANDLE_VALUE for anything
// else at the path (a pipe, a console, a device), which could keep a read or
// a write waiting.
HANDLE OpenDiskFile(const std::string& path, DWORD access, DWORD share, DWORD disposition);

// Writes all of `bytes`; false on any failure.
bool WriteAll(HANDLE handle, std::string_view bytes);

}  // namespace quillox

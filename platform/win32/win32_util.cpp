#include "platform/win32/win32_util.h"

#include "platform/text.h"

namespace quillox {
namespace {

std::wstring Widen(UINT code_page, std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  std::wstring wide(MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

std::string Narrow(UINT code_page, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  std::string narrow(WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr),
                     '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), size, narrow.data(), static_cast<int>(narrow.size()),
                      nullptr, nullptr);
  return narrow;
}

std::string Utf8FromWide(const std::wstring& wide) { return Narrow(CP_UTF8, wide); }

}  // namespace

std::string Cp866FromAnsi(std::string_view ansi) {
  return Cp866(Utf8FromWide(Widen(CP_ACP, ansi)));
}

std::string TextFromAnsi(std::string_view ansi, Charset charset) {
  const std::string utf8 = Utf8FromWide(Widen(CP_ACP, ansi));
  return charset == Charset::kUtf8 ? utf8 : Cp866(utf8);
}

std::string NarrowFromUtf16Le(std::string_view bytes) {
  std::wstring wide(bytes.size() / 2, L'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<wchar_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                   static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  // As the system's profile reader converts: characters the code page lacks become its best fit.
  return Narrow(CP_ACP, wide);
}

std::string OutsideText(std::string_view bytes, Charset charset) {
  return charset == Charset::kUtf8 ? Utf8FromWide(Widen(CP_ACP, bytes)) : std::string(bytes);
}

std::string ProgramOutputText(std::string_view bytes, Charset charset) {
  // A console program writes in the OEM code page, also into a pipe.
  const std::string utf8 = Utf8FromWide(Widen(CP_OEMCP, bytes));
  return charset == Charset::kUtf8 ? utf8 : Cp866(utf8);
}

std::wstring WideFromAnsi(std::string_view ansi) { return Widen(CP_ACP, ansi); }

std::optional<std::string> AnsiFromWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  // UTF-8 as the ANSI code page holds every character and takes neither the flag nor the check.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL lossy = FALSE;
  BOOL* const check = utf8 ? nullptr : &lossy;
  const int length =
      WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr, check);
  if (length == 0 || lossy) return std::nullopt;
  std::string ansi(length, '\0');
  WideCharToMultiByte(CP_ACP, flags, wide.data(), size, ansi.data(), length, nullptr, nullptr);
  return ansi;
}

std::optional<std::string> AnsiPathName(const std::wstring& path) {
  if (const std::optional<std::string> ansi = AnsiFromWide(path)) return ansi;
  std::wstring short_form(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetShortPathNameW(path.c_str(), short_form.data(), static_cast<DWORD>(short_form.size()));
    if (length == 0) return std::nullopt;
    if (length < short_form.size()) {
      short_form.resize(length);
      break;
    }
    short_form.resize(length);
  }
  return AnsiFromWide(short_form);
}

std::wstring WideFromCp866(std::string_view cp866) { return Widen(CP_UTF8, Utf8FromCp866(cp866)); }

LocalTime LocalTimeFromSystemTime(const SYSTEMTIME& time) {
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

HANDLE OpenDiskFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  const HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_DISK) return handle;
  CloseHandle(handle);
  return INVALID_HANDLE_VALUE;
}

int64_t SecondsBetween(const FILETIME& earlier, const FILETIME& later) {
  const auto ticks = [](const FILETIME& time) {
    return static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
  };
  return (ticks(later) - ticks(earlier)) / 10000000;  // 100-nanosecond ticks
}

bool WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace quillox

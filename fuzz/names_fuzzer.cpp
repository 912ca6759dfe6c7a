// The names a run reads from outside: the bundle name of argument 1, from
// which the extension and its letter come, and the file names of a filebox.
// Six bytes choose the highest letter, ARCsize, how many letters the
// filebox holds and how large they are; the rest is argument 1.
#include <functional>
#include <string>

#include "bundle/bundle_name.h"
#include "filebox/purge.h"
#include "fuzz/fuzz_input.h"
#include "quillox/command_line.h"

namespace quillox::fuzz {
namespace {

// A filebox that holds the first `count` letters of the sequence, each of `size` bytes.
class FakeFilebox : public FileSystem {
 public:
  FakeFilebox(int count, int64_t size) : count_(count), size_(size) {}
  void ListFiles(const std::string&, const std::function<bool(std::string_view)>&,
                 const std::function<void(const FileInfo&)>&) override {}
  FileStatus StatFile(const std::string& path) override {
    const unsigned char letter = static_cast<unsigned char>(path.back());
    const int index = letter <= '9' ? letter - '0' : letter - 'A' + 10;
    if (index < 0 || index >= count_) return {};
    return {FileStatus::kRegular, size_};
  }
  bool MakeDirectory(const std::string&) override { return false; }
  bool MakePrivateDirectory(const std::string&) override { return false; }
  bool RemoveFile(const std::string&) override { return false; }
  bool RemoveTree(const std::string&) override { return false; }
  bool CreateNewFile(const std::string&, std::string_view, FileLock*) override { return false; }
  bool RemoveFileIfSame(const std::string&, const FileVersion&) override { return false; }
  bool AppendToFile(const std::string&, std::string_view, NameRefusal*) override { return false; }
  bool RenameNoReplace(const std::string&, const std::string&) override { return false; }
  bool ReplaceFile(const std::string&, const std::string&) override { return false; }
  bool ExchangeFiles(const std::string&, const std::string&) override { return false; }
  CopyResult CopyFile(const HeldFile&, const std::string&) override { return CopyResult::kFailed; }
  bool SetWriteTime(const std::string&, int64_t) override { return false; }
  std::optional<int64_t> WriteTime(const std::string&) override { return std::nullopt; }

 private:
  int count_;
  int64_t size_;
};

}  // namespace
}  // namespace quillox::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using quillox::fuzz::Check;
  if (size < 6) return 0;
  const char highest = static_cast<char>(data[0]);
  const int32_t arc_size = static_cast<int32_t>(data[1] | data[2] << 8 | data[3] << 16 |
                                                static_cast<uint32_t>(data[4]) << 24);
  const std::string argument1(fuzz::Bytes(data + 6, size - 6));

  IsBundleName(argument1);
  const std::string extension = BundleExtension(argument1);
  Check(extension.empty() || (extension[0] == '.' && argument1.size() >= extension.size() &&
                              argument1.compare(argument1.size() - extension.size(), extension.size(),
                                                extension) == 0));
  const int letters = data[5] % 64;
  fuzz::FakeFilebox filebox(letters, int64_t{data[5]} * 977);
  const std::optional<std::string> found = ChooseBundleExtension(
      filebox, "/boxes/2.463.52.0", "1241FFCC", extension, {arc_size, highest});
  // None of these bundles is on disk, so none can give up its name and each
  // is passed over: a name is left unless the filebox holds the last letter.
  unsigned char last = static_cast<unsigned char>(highest);
  if (last >= ':' && last <= '@') last = '9';
  const int last_index = last <= '9' ? last - '0' : last - 'A' + 10;
  Check(found.has_value() || (arc_size != -1 && last >= '0' && last_index < letters));
  const std::string chosen = found.value_or("");
  if (arc_size == -1) {
    Check(chosen == extension);
  } else if (!chosen.empty()) {
    // The stem and one letter of the sequence.
    Check(chosen.compare(0, chosen.size() - 1, extension.substr(0, 3)) == 0);
    const unsigned char letter = static_cast<unsigned char>(chosen.back());
    Check(letter >= '0' && (letter <= '9' || letter >= 'A'));
  }
  return 0;
}

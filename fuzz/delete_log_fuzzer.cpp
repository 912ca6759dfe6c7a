// The delete log as quillox-check --queue reads it back: the locale's short
// date of the sample day up to the first line feed, then the log.
#include <string>

#include "check/queue.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using quillox::fuzz::Check;
  const std::string_view bytes = fuzz::Bytes(data, size);
  const size_t end = bytes.find('\n');
  const std::string_view sample = bytes.substr(0, end);
  const std::string_view log =
      end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  const ShortDateReader reader(sample);
  const std::vector<std::pair<std::string, LocalTime>> dates = {
      {"10/18/00", {2000, 10, 18, 12, 0, 0}},
      {"10/17/00", {2000, 10, 17, 12, 0, 0}},
      {std::string(sample), {2033, 11, 22, 12, 0, 0}},
  };
  int line = 0;
  for (const Deletion& deletion : RecentDeletions(log, dates, reader)) {
    Check(deletion.line > line);
    line = deletion.line;
    Check(deletion.deleted == dates[0].first || deletion.deleted == dates[1].first ||
          deletion.deleted == dates[2].first);
    for (const std::string* field : {&deletion.address, &deletion.name, &deletion.written}) {
      Check(field->find('\n') == std::string::npos);
    }
    Check(!deletion.size.empty() && deletion.size.find(',') == std::string::npos);
    Check(!deletion.age_days || *deletion.age_days >= 0);
    if (deletion.age_days) Check(reader.Read(deletion.written, 2000).has_value());
  }
  return 0;
}

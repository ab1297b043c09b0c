// libFuzzer target: the staff file through the reader, the header index and
// the classification, with a fixed clock. A malformed file must end with one
// of the reader's own failure texts, never anything else.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "tools/csv/staff_list.h"
#include "tools/logger/logger.h"
#include "tools/system/env.h"

namespace {

using namespace jss;

class FixedEnv final : public tools::system::Env {
 public:
  tools::system::LocalTime Now() override { return {2025, 3, 7, 9, 5, 2, 5, 3 * 3600}; }
  void WriteStdout(std::string_view text) override { out.append(text); }
  void WriteStderr(std::string_view) override {}
  void WriteStdoutLine(std::string_view text) override {
    out.append(text);
    out += '\n';
  }
  int TerminalWidth() override { return 0; }
  std::string out;
};

const std::string& Folder() {
  static const std::string folder = [] {
    char templ[] = "/tmp/jss-staff-fuzz-XXXXXX";
    const std::string path = ::mkdtemp(templ);
    if (::chdir(path.c_str()) != 0) std::abort();
    return path + "/run";
  }();
  return folder;
}

}  // namespace

// Whether `text` is one of the reader's failure texts: "record on line N:
// wrong number of fields", or "[record on line N; ]parse error on line N,
// column N: " and the bare or extraneous quote reason.
bool ReaderFailure(std::string_view text) {
  auto number = [&](std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    const size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) return false;
    text.remove_prefix(digits);
    return true;
  };
  if (number("record on line ")) {
    if (text == ": wrong number of fields") return true;
    if (!text.starts_with("; ")) return false;
    text.remove_prefix(2);
  }
  return number("parse error on line ") && number(", column ") &&
         (text == ": bare \" in non-quoted-field" ||
          text == ": extraneous or missing \" in quoted-field");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = Folder();
  ::mkdir("logs", 0777);
  ::mkdir(folder.c_str(), 0777);

  const int fd = ::memfd_create("staff", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  config::GlobalConf g;
  g.DataFile = "/proc/self/fd/" + std::to_string(fd);
  FixedEnv env;
  tools::logger::RunLog log(env, folder);
  try {
    tools::csv::StaffLists lists = tools::csv::ParseUsersList(g, log);
    std::string text;
    for (const auto* list : {&lists.StaffWorking, &lists.StaffNotWorking, &lists.StaffGoWorkToday,
                             &lists.StaffNotWorkingToday, &lists.StaffError}) {
      tools::csv::AppendText(text, *list);
    }
    // Today's newcomers are also at work, yesterday's dismissals also gone.
    if (lists.StaffGoWorkToday.size() > lists.StaffWorking.size() ||
        lists.StaffNotWorkingToday.size() > lists.StaffNotWorking.size()) {
      std::abort();
    }
  } catch (const tools::logger::Fatal&) {
    // The error record, shown twice on the console: "ошибка чтения файла
    // <path>\nОшибка: <reason>".
    const std::string_view marker = "\nОшибка: ";
    const size_t at = env.out.find(marker);
    if (!env.out.starts_with("Чтение файла ") || at == std::string::npos) std::abort();
    const size_t end = env.out.find('\n', at + marker.size());
    if (!ReaderFailure(
            std::string_view(env.out).substr(at + marker.size(), end - at - marker.size()))) {
      std::abort();
    }
  }
  ::close(fd);
  ::unlink((folder + "/output.log").c_str());
  ::unlink((folder + "/error.log").c_str());
  return 0;
}

// read-archive ARCHIVE DIR: lists a BH or LHA archive and extracts it below DIR.
#include <quern/quern.h>

#include <cstdio>
#include <string>

// Names come from the archive: never send their control bytes to a terminal.
static std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read-archive ARCHIVE DIR\n");
    return 2;
  }
  try {
    quern::Archive archive = quern::Archive::open(argv[1]);
    for (const quern::Entry& entry : archive.list())
      std::printf("%10llu  %-7s %s\n", static_cast<unsigned long long>(entry.size),
                  entry.method.c_str(), Printable(entry.path).c_str());

    quern::ExtractOptions options;
    options.destination = argv[2];
    options.overwrite = quern::Overwrite::replace;
    const quern::Result result = archive.extract(options);
    for (const quern::Outcome& outcome : result.outcomes)
      if (outcome.status != quern::Status::ok)
        std::fprintf(stderr, "%s: %s\n", Printable(outcome.path).c_str(), outcome.message.c_str());
    return result.ok() ? 0 : 1;
  } catch (const quern::Error& error) {
    std::fprintf(stderr, "read-archive: %s\n", Printable(error.what()).c_str());
    return 2;
  }
}

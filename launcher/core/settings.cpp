/*
 * Turns the publisher's settings text into a TPublisherSettings. ReadIni flattens the text into a
 * map keyed "section/key" in lower case. ParsePublisherSettings starts from DefaultSettings and
 * overrides only what the map holds and passes its checks. LoadPublisherSettings reads the file
 * and hands its text and folder to the parser.
 */
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>

namespace tarsel {

namespace {

std::string DefaultArchive(int number) {
  return "materi" + std::to_string(number) + ".nsz";
}

// A file name of the medium or of an archive: a plain name, never a path that leads elsewhere.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos && name != "." &&
         name != "..";
}

// Only ASCII letters change, so "MENU" and "Menu" meet, while other bytes, including those of
// UTF-8 sequences, pass unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return out;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A value: the text in quotes when it starts with one, else up to a comment, trimmed.
std::string ValueOf(std::string_view raw) {
  // Example: "A; B" ; note gives A; B, and 2 ; note gives 2; a quote left open takes the rest of
  // the line.
  raw = Trim(raw);
  if (!raw.empty() && raw.front() == '"') {
    const auto close = raw.find('"', 1);
    return std::string(raw.substr(1, close == std::string_view::npos ? raw.npos : close - 1));
  }
  const auto comment = raw.find_first_of(";#");
  return std::string(Trim(raw.substr(0, comment)));
}

// "section/key" in lower case -> value; a later line for the same key wins.
using TValues = std::map<std::string, std::string>;

TValues ReadIni(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TValues values;
  std::string section;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // A header without "]" takes the rest of the line as its name; lines before any header land
      // under "/key", which no lookup here asks for.
      section =
          Lower(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    values[section + "/" + Lower(Trim(line.substr(0, equals)))] = ValueOf(line.substr(equals + 1));
  }
  return values;
}

const std::string* Find(const TValues& values, const std::string& key) {
  const auto found = values.find(key);
  return found == values.end() ? nullptr : &found->second;
}

}  // namespace

// Built through u8string so the bytes are taken as UTF-8, not in the system's narrow encoding.
std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TPublisherSettings DefaultSettings() {
  TPublisherSettings settings;
  for (int n = 1; n <= 3; ++n)
    settings.Materials.push_back({std::string(), DefaultArchive(n), "pilihbahasa.exe"});
  return settings;
}

TPublisherSettings ParsePublisherSettings(std::string_view text,
                                          const std::filesystem::path& folder) {
  TPublisherSettings settings = DefaultSettings();
  const TValues values = ReadIni(text);
  if (const std::string* title = Find(values, "menu/title")) settings.Title = *title;
  if (const std::string* subtitle = Find(values, "menu/subtitle")) settings.Subtitle = *subtitle;
  // Joined to the file's folder and normalised; an absolute picture path replaces the folder, as
  // path's operator/ does.
  if (const std::string* picture = Find(values, "menu/picture"); picture && !picture->empty())
    settings.Picture = (folder / PathOf(*picture)).lexically_normal();
  if (const std::string* language = Find(values, "menu/language")) {
    // Compared in lower case, so "ID" is taken as "id"; any other language is ignored and the
    // system's is used.
    const std::string lower = Lower(*language);
    if (lower == "en" || lower == "id") settings.Language = lower;
  }
  if (const std::string* materials = Find(values, "menu/materials")) {
    int count = 0;
    const auto [end, error] =
        std::from_chars(materials->data(), materials->data() + materials->size(), count);
    // The whole value must be digits in 1..kMaxMaterials: "2" trims the three defaults to two, "5"
    // adds two, while "+3", "3x" or "9" leave three.
    if (error == std::errc() && end == materials->data() + materials->size() && count >= 1 &&
        count <= kMaxMaterials)
      settings.Materials.resize(static_cast<std::size_t>(count));
  }
  for (int n = 1; n <= static_cast<int>(settings.Materials.size()); ++n) {
    TMaterial& material = settings.Materials[static_cast<std::size_t>(n - 1)];
    // Only materials added by the resize above are empty here; each gets the built-in archive of
    // its number, so material 5 gets materi5.nsz.
    if (material.Archive.empty()) {
      material.Archive = DefaultArchive(n);
      material.Program = "pilihbahasa.exe";
    }
    const std::string section = "material" + std::to_string(n) + "/";
    if (const std::string* label = Find(values, section + "label")) material.Label = *label;
    // An empty name, or one with a separator, a drive colon, "." or "..", is ignored and the
    // default stays.
    if (const std::string* archive = Find(values, section + "archive");
        archive && IsPlainName(*archive))
      material.Archive = *archive;
    if (const std::string* program = Find(values, section + "program");
        program && IsPlainName(*program))
      material.Program = *program;
  }
  return settings;
}

TPublisherSettings LoadPublisherSettings(const std::filesystem::path& file) {
  if (file.empty()) return DefaultSettings();
  std::ifstream in(file, std::ios::binary);
  if (!in) return DefaultSettings();
  // A settings file is a few lines; a huge one is not ours, and is read no further.
  constexpr std::size_t kLimit = 1 << 20;
  // Reads at most 1 MiB; gcount tells how much arrived, so a shorter file is cut to its own length
  // and a longer one to its first MiB.
  std::string text(kLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(kLimit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  TPublisherSettings settings = ParsePublisherSettings(text, file.parent_path());
  settings.File = file;
  return settings;
}

}  // namespace tarsel

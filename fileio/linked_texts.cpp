#include "linked_texts.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "prepare.h"

namespace vestorn {
namespace {

std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// "http:", "file:", "C:" too: a scheme, or a drive, names no text here.
bool HasScheme(std::string_view href) {
  const std::size_t colon = href.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(href[0])) return false;
  return std::all_of(
      href.begin() + 1, href.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      });
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path a relative address names, its escapes decoded, its fragment and
// query dropped.
std::string DecodedPath(std::string_view href) {
  href = href.substr(0, std::min(href.find('#'), href.find('?')));
  std::string path;
  for (std::size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '%' && i + 2 < href.size() && HexDigit(href[i + 1]) >= 0 &&
        HexDigit(href[i + 2]) >= 0) {
      path.push_back(static_cast<char>(HexDigit(href[i + 1]) * 16 + HexDigit(href[i + 2])));
      i += 2;
    } else {
      path.push_back(href[i] == '\\' ? '/' : href[i]);
    }
  }
  return path;
}

// `path` after `base` (both with '/'), "." and ".." taken; false where it
// climbs above `base`'s root.
bool Joined(std::string_view base, std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  for (const std::string_view whole : {base, path}) {
    std::size_t at = 0;
    while (at <= whole.size()) {
      const std::size_t end = std::min(whole.find('/', at), whole.size());
      const std::string_view part = whole.substr(at, end - at);
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.emplace_back(part);
      }
      at = end + 1;
    }
  }
  return !parts.empty();
}

bool EndsWith(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  name.remove_prefix(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (AsciiUpper(name[i]) != AsciiUpper(suffix[i])) return false;
  }
  return true;
}

std::string FolderOfEntry(std::string_view entry) {
  const std::size_t slash = entry.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(entry.substr(0, slash + 1));
}

std::string Upper(std::string text) {
  UpperCaseText(text, 0);
  return text;
}

}  // namespace

LinkedTexts::LinkedTexts(const KmlSource& input, const std::string& path) {
  std::error_code error;
  std::filesystem::path file;
  if (input.regular()) file = std::filesystem::canonical(PathOf(path), error);
  const bool on_disk = input.regular() && !error;
  if (on_disk) input_folder_ = file.parent_path();
  const std::string key = on_disk ? "file:" + Utf8Of(file) : std::string("-");
  if (input.archive()) {
    input_.archive = &input;
    input_.entry_folder = FolderOfEntry(input.entry());
    input_.key_prefix = key + "!";
    read_.insert(input_.key_prefix + Upper(input.entry()));
  } else if (on_disk) {
    input_.on_disk = true;
    input_.folder = input_folder_;
    read_.insert(key);
  }
}

// Names compare without letter case, as an upper-cased text holds them, so
// that a link reads the same in either case.
bool LinkedTexts::SameName(std::string_view a, std::string_view b) {
  return Upper(std::string(a)) == Upper(std::string(b));
}

// An archive's entry is named in the message already.
std::string LinkedTexts::InText(const KmlSource& text, const Place& place, const std::string& name,
                                const std::string& message) {
  if (!text.archive()) return name + ": " + message;
  return place.archive_name.empty() ? message : place.archive_name + ": " + message;
}

LinkedTexts::Opened LinkedTexts::NotFollowed(std::string_view href) {
  if (not_followed_++ == 0) first_not_followed_ = href;
  return Opened::kNotFollowed;
}

LinkedTexts::Opened LinkedTexts::Open(const Place& from, std::string_view href, KmlSource& text,
                                      Place& place, std::string& name, SourceStatus& fault) {
  const std::string_view address = Trimmed(href);
  if (address.empty()) return Opened::kRead;
  if (from.depth >= kMostDepth || read_.size() >= kMostTexts || HasScheme(address) ||
      address.front() == '/' || address.front() == '\\' ||
      (from.archive == nullptr && !from.on_disk)) {
    return NotFollowed(address);
  }
  const std::string path = DecodedPath(address);
  const Opened opened = from.archive != nullptr ? OpenEntry(from, path, text, place, name, fault)
                                                : OpenFile(from, path, text, place, name, fault);
  if (opened == Opened::kNotFollowed) return NotFollowed(address);
  place.depth = from.depth + 1;
  return opened;
}

// An entry of the same archive, named from the linking entry's folder.
LinkedTexts::Opened LinkedTexts::OpenEntry(const Place& from, const std::string& path,
                                           KmlSource& text, Place& place, std::string& name,
                                           SourceStatus& fault) {
  std::vector<std::string> parts;
  if (!Joined(from.entry_folder, path, parts) || !EndsWith(parts.back(), ".kml")) {
    return Opened::kNotFollowed;
  }
  std::string entry;
  for (const std::string& part : parts) entry += (entry.empty() ? "" : "/") + part;
  const std::string key = from.key_prefix + Upper(entry);
  if (!read_.insert(key).second) return Opened::kRead;
  // The choice is kept by the text for its later readings.
  const SourceStatus status = text.OpenEntry(*from.archive, [entry](std::string_view raw) {
    std::string_view shown = raw;
    while (shown.starts_with("./")) shown.remove_prefix(2);
    return SameName(shown, entry);
  });
  name = from.archive_name.empty() ? text.entry() : from.archive_name + ": " + text.entry();
  if (status.code == SourceStatus::Code::kNoKml) return Opened::kNotFollowed;
  if (!status.ok()) {
    fault = status;
    if (!from.archive_name.empty()) fault.message = from.archive_name + ": " + fault.message;
    return Opened::kFault;
  }
  place = from;
  place.entry_folder = FolderOfEntry(text.entry());
  return Opened::kOpened;
}

// A KML or KMZ file in the linking file's folder or below it, links on the
// way resolved; each name as the folder spells it.
LinkedTexts::Opened LinkedTexts::OpenFile(const Place& from, const std::string& path,
                                          KmlSource& text, Place& place, std::string& name,
                                          SourceStatus& fault) {
  std::vector<std::string> parts;
  if (!Joined({}, path, parts)) return Opened::kNotFollowed;
  if (!EndsWith(parts.back(), ".kml") && !EndsWith(parts.back(), ".kmz")) {
    return Opened::kNotFollowed;
  }
  std::error_code error;
  std::filesystem::path file = from.folder;
  for (const std::string& part : parts) {
    std::filesystem::path next = file / PathOf(part);
    if (!std::filesystem::exists(next, error)) {
      std::vector<std::filesystem::path> alike;
      for (std::filesystem::directory_iterator it(file, error), end; !error && it != end;
           it.increment(error)) {
        if (SameName(Utf8Of(it->path().filename()), part)) alike.push_back(it->path());
      }
      if (!alike.empty()) next = *std::min_element(alike.begin(), alike.end());
    }
    file = std::move(next);
  }
  const std::filesystem::path resolved = std::filesystem::canonical(file, error);
  if (error || !std::filesystem::is_regular_file(resolved, error) || error) {
    return Opened::kNotFollowed;
  }
  const std::filesystem::path inside = resolved.lexically_relative(from.folder);
  if (inside.empty() || *inside.begin() == "..") return Opened::kNotFollowed;
  if (!read_.insert("file:" + Utf8Of(resolved)).second) return Opened::kRead;
  const std::filesystem::path shown = resolved.lexically_relative(input_folder_);
  name = Utf8Of(shown.empty() || *shown.begin() == ".." ? resolved : shown);
  const SourceStatus status = text.Open(Utf8Of(resolved), /*keep_input=*/false);
  if (!status.ok()) {
    fault = status;
    fault.message = name + ": " + fault.message;
    return Opened::kFault;
  }
  place = {};
  if (text.archive()) {
    place.archive = &text;
    place.entry_folder = FolderOfEntry(text.entry());
    place.archive_name = name;
    place.key_prefix = "file:" + Utf8Of(resolved) + "!";
    read_.insert(place.key_prefix + Upper(text.entry()));
    name += ": " + text.entry();
  } else {
    place.on_disk = true;
    place.folder = resolved.parent_path();
  }
  return Opened::kOpened;
}

}  // namespace vestorn

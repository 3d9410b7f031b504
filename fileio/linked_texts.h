// The KML texts that an input's NetworkLinks lead to, and which of them are
// read: an entry of the same archive, or in a KML file's own folder (or
// below it) a KML or KMZ file. Nothing is fetched: a link to an address
// (http:, any other scheme), an absolute path, a path out of the folder or
// to no such file is counted as not followed. Each text is read once, so
// that links in a loop end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "kml_source.h"

namespace vestorn {

class LinkedTexts {
 public:
  // Where a text stands, for the links in it: in an archive, whose other
  // entries it may name, or in a folder.
  struct Place {
    const KmlSource* archive = nullptr;  // the archive's text that links, or null
    std::string entry_folder;            // in the archive: the linking entry's folder, "a/"
    std::string archive_name;            // a linked archive's name for messages; empty: the input
    std::filesystem::path folder;        // on disk: the linking file's folder, as resolved
    bool on_disk = false;
    std::string key_prefix;  // what tells this archive apart from others
    unsigned depth = 0;      // links followed to get here
  };

  // The input `path` as `input` opened it. Names compare without letter
  // case, as the text may be upper-cased: the first entry (or the first
  // file, in name order) that matches is read.
  LinkedTexts(const KmlSource& input, const std::string& path);

  const Place& input_place() const { return input_; }

  enum class Opened : std::uint8_t {
    kOpened,       // `text` holds the text linked to
    kRead,         // read already: passed over
    kNotFollowed,  // counted
    kFault,        // `fault` says why, naming the text
  };
  // Opens the text that `href`, standing in `from`, links to, and tells
  // where it stands and its name for messages ("layers/a.kml", "sub/b.kml").
  Opened Open(const Place& from, std::string_view href, KmlSource& text, Place& place,
              std::string& name, SourceStatus& fault);

  // A fault's message told in an opened `text` (as KmlSource words it),
  // naming the text as Open() named it.
  static std::string InText(const KmlSource& text, const Place& place, const std::string& name,
                            const std::string& message);

  // The links not followed, and the first of them as written.
  std::uint64_t not_followed() const { return not_followed_; }
  const std::string& first_not_followed() const { return first_not_followed_; }

  // Links followed at most one inside another, and texts tried at most in
  // all: memory and time stay bounded whatever a file links to.
  static constexpr unsigned kMostDepth = 16;
  static constexpr std::size_t kMostTexts = 10000;

 private:
  Opened NotFollowed(std::string_view href);
  Opened OpenEntry(const Place& from, const std::string& entry, KmlSource& text, Place& place,
                   std::string& name, SourceStatus& fault);
  Opened OpenFile(const Place& from, const std::string& path, KmlSource& text, Place& place,
                  std::string& name, SourceStatus& fault);
  static bool SameName(std::string_view a, std::string_view b);

  Place input_;
  std::filesystem::path input_folder_;  // names of linked files are told from here
  std::set<std::string> read_;          // the texts read, by key
  std::uint64_t not_followed_ = 0;
  std::string first_not_followed_;
};

}  // namespace vestorn

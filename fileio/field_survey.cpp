#include "field_survey.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine.h"
#include "linked_texts.h"
#include "scan_source.h"
#include "source_file.h"

namespace vestorn {

namespace {

// Keys as they are met; each Placemark counted once per key, and for a track
// array each point that holds a value. A part's, scanned on its own, is
// taken into the whole's in order (Take).
class FieldCounter final : public PartSink {
 public:
  explicit FieldCounter(std::size_t limit) : limit_(limit) {}
  void Clear() override {
    fields.clear();
    too_many = false;
    index_.clear();
    last_.clear();
    styles.clear();
    style_urls.clear();
    too_many_styles = too_many_urls = false;
    style_ids_.clear();
    style_bytes_ = 0;
    url_index_.clear();
  }
  void Add(const Row&) override {}
  void FieldMet(std::uint64_t number, FieldSource source, std::string_view key,
                bool on_point) override {
    const std::uint64_t placemark = number + offset;
    const std::size_t k = Place(source, key);
    if (k == kNoPlace) return;
    if (source == FieldSource::kTrack ? on_point : last_[k] != placemark) ++fields[k].count;
    last_[k] = placemark;
  }
  // A part's counter takes neither where a key too long stands nor a link
  // (it has none to follow): the part is read again by the whole's.
  void KeyTooLong(std::uint64_t at) override {
    if (!long_key) long_key = at;
    spoiled = spoiled || in_part;
  }

  void StyleDefined(const SharedStyle& style) override {
    if (too_many_styles || !style_ids_.insert(style.id).second) return;
    std::size_t bytes = sizeof(SharedStyle) + style.id.size() + style.normal.size();
    for (const std::string& cell : style.cells) bytes += cell.size();
    if (styles.size() == kMaxStyles || bytes > kMaxStyleBytes - style_bytes_) {
      too_many_styles = true;
      spoiled = spoiled || in_part;  // the whole's counter tells where the limit falls
      return;
    }
    style_bytes_ += bytes;
    styles.push_back(style);
  }
  void StyleUsed(std::uint64_t, std::string_view url) override { CountUrl(url, 1); }

  void LinkMet(std::string_view href, std::string_view, std::uint64_t,
               std::uint64_t placemarks) override {
    if (link) {
      offset += link(href, placemarks + offset);
    } else {
      spoiled = spoiled || in_part;
    }
  }

  // The keys of a part that follows what this one counted, its Placemarks
  // all its own: the counts add up, the keys new here come in its order.
  void Take(const FieldCounter& part) {
    // The part's styles are defined after these, the first definition of
    // an id keeping it; its styleUrls are met after these.
    for (const SharedStyle& style : part.styles) StyleDefined(style);
    for (const StyleCount& url : part.style_urls) CountUrl(url.url, url.count);
    too_many = too_many || part.too_many;
    for (const FieldCount& field : part.fields) {
      const std::size_t k = Place(field.source, field.key);
      if (k == kNoPlace) return;
      fields[k].count += field.count;
      // No Placemark this walk meets later is one of the part's.
      last_[k] = std::numeric_limits<std::uint64_t>::max();
    }
  }

  std::vector<FieldCount> fields;
  bool too_many = false;
  std::optional<std::uint64_t> long_key;
  bool in_part = false;  // a part's, which CounterParts takes into the whole's
  std::vector<SharedStyle> styles;
  std::vector<StyleCount> style_urls;
  bool too_many_styles = false, too_many_urls = false;
  // Placemarks of linked texts before the next one, and what reads a
  // linked text, telling how many Placemarks it opened.
  std::uint64_t offset = 0;
  std::function<std::uint64_t(std::string_view href, std::uint64_t before)> link;

 private:
  static constexpr std::size_t kNoPlace = std::size_t(-1);
  // The key's place among the fields, a new one added at the end; kNoPlace
  // past the limit, which is then too many.
  std::size_t Place(FieldSource source, std::string_view key) {
    lookup_.assign(1, static_cast<char>(source));
    lookup_.append(key);
    auto [at, added] = index_.try_emplace(lookup_, fields.size());
    if (added) {
      if (fields.size() == limit_) {
        index_.erase(at);
        too_many = true;
        return kNoPlace;
      }
      fields.push_back({source, std::string(key), 0});
      last_.push_back(0);
    }
    return at->second;
  }
  void CountUrl(std::string_view url, std::uint64_t count) {
    auto [at, added] = url_index_.try_emplace(std::string(url), style_urls.size());
    if (added) {
      if (style_urls.size() == kMostStyleUrls) {
        url_index_.erase(at);
        too_many_urls = true;
        spoiled = spoiled || in_part;
        return;
      }
      style_urls.push_back({std::string(url), 0});
    }
    style_urls[at->second].count += count;
  }

  std::unordered_set<std::string> style_ids_;
  std::size_t style_bytes_ = 0;
  std::unordered_map<std::string, std::size_t> url_index_;
  const std::size_t limit_;
  std::string lookup_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::uint64_t> last_;  // the last Placemark that held each
};

// The styles a part of the text defines, up to the limits; their line breaks
// made CR LF, as the preparation makes those of the text the rows come from.
class PartStyles final : public RowSink {
 public:
  void Add(const Row&) override {}
  void StyleDefined(const SharedStyle& style) override {
    std::size_t bytes = sizeof(SharedStyle) + style.id.size() + style.normal.size();
    for (const std::string& cell : style.cells) bytes += cell.size();
    if (styles.size() > kMaxStyles || bytes > kMaxStyleBytes - std::min(bytes_, kMaxStyleBytes)) {
      too_many = true;
      return;
    }
    bytes_ += bytes;
    styles.push_back(style);
    SharedStyle& kept = styles.back();
    for (std::string* text : {&kept.id, &kept.normal}) BreaksAsPrepared(*text);
    for (std::string& cell : kept.cells) BreaksAsPrepared(cell);
  }
  std::vector<SharedStyle> styles;
  bool too_many = false;

 private:
  static void BreaksAsPrepared(std::string& text) {
    if (text.find_first_of("\r\n") == std::string::npos) return;
    std::string made;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '\r' || text[k] == '\n') {
        made += "\r\n";
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
      } else {
        made += text[k];
      }
    }
    text.swap(made);
  }
  std::size_t bytes_ = 0;
};

constexpr std::size_t kBlock = std::size_t{1} << 20;

// The shared styles of a text read at any offset (KmlReader::reads_at): its
// bytes are UTF-8 and skimmed as they stand, a part of them on each thread.
// A part whose walk begins where the walk of the part before does not rest
// (inside a style, a comment or a section) is walked again on from there.
SourceStatus SkimStyles(const KmlReader& reader, std::uint64_t size, const ConvertOptions& options,
                        unsigned threads, FieldCounter& counter) {
  struct Part {
    std::uint64_t begin = 0, end = 0;
    PartStyles styles;
    std::unique_ptr<Engine> engine;
    SourceStatus status;
  };
  const unsigned processors = UsableProcessors();
  threads = std::min({threads == 0 ? processors : threads, processors, kMostScanThreads});
  const std::uint64_t count =
      std::clamp<std::uint64_t>(size / (4 * kBlock), 1, std::max(1u, threads));
  std::vector<Part> parts(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    parts[k].begin = size * k / count;
    parts[k].end = size * (k + 1) / count;
    parts[k].engine =
        std::make_unique<Engine>(parts[k].styles, options, nullptr, Engine::Purpose::kStyles);
  }
  const auto walk = [&reader](Part& part, Engine& engine, std::uint64_t begin, std::uint64_t end) {
    const std::unique_ptr<char[]> block(new char[kBlock]);
    for (std::uint64_t at = begin; at < end;) {
      std::size_t got = 0;
      const SourceStatus read =
          reader.ReadAt(at, block.get(),
                        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - at)), got);
      if (!read.ok()) {
        part.status = read;
        return;
      }
      if (got == 0) return;
      engine.ScanChunk({block.get(), got});
      at += got;
    }
  };
  std::vector<std::thread> workers;
  for (std::uint64_t k = 1; k < count; ++k) {
    workers.emplace_back([&, k] {
      parts[k].engine->BeginScan();
      walk(parts[k], *parts[k].engine, parts[k].begin, parts[k].end);
    });
  }
  parts[0].engine->BeginScan();
  walk(parts[0], *parts[0].engine, parts[0].begin, parts[0].end);
  for (std::thread& worker : workers) worker.join();
  // In order: a part's styles stand where the walk of the whole text rests
  // at its start; elsewhere the walk before it goes on over its bytes.
  Part* walking = &parts[0];
  for (std::uint64_t k = 1; k < count && walking->status.ok(); ++k) {
    if (walking->engine->AtRest()) {
      walking = &parts[k];
    } else {
      walk(*walking, *walking->engine, parts[k].begin, parts[k].end);
      parts[k].styles.styles.clear();
    }
  }
  for (const Part& part : parts) {
    if (!part.status.ok()) return part.status;
    for (const SharedStyle& style : part.styles.styles) counter.StyleDefined(style);
    if (part.styles.too_many) counter.too_many_styles = true;
  }
  return {};
}

// The keys of a linked text go to the input's counter, its Placemarks
// numbered after those before its link.
class LinkedCounter final : public RowSink {
 public:
  LinkedCounter(FieldCounter& top, std::uint64_t before) : offset(before), top_(top) {}
  void Add(const Row&) override {}
  void FieldMet(std::uint64_t placemark, FieldSource source, std::string_view key,
                bool on_point) override {
    top_.FieldMet(placemark + offset - top_.offset, source, key, on_point);
  }
  void LinkMet(std::string_view href, std::string_view, std::uint64_t,
               std::uint64_t placemarks) override {
    offset += link(href, placemarks + offset);
  }

  std::uint64_t offset;
  std::function<std::uint64_t(std::string_view, std::uint64_t)> link;

 private:
  FieldCounter& top_;
};

// Reads the text that `href` in `from` leads to, and those it links to;
// returns the Placemarks they opened.
std::uint64_t SurveyLinked(LinkedTexts& texts, const LinkedTexts::Place& from,
                           std::string_view href, std::uint64_t before, FieldCounter& top,
                           const ConvertOptions& collect, SourceStatus& status) {
  if (top.too_many || !status.ok()) return 0;
  KmlSource text;
  LinkedTexts::Place place;
  std::string name;
  SourceStatus fault;
  switch (texts.Open(from, href, text, place, name, fault)) {
    case LinkedTexts::Opened::kOpened:
      break;
    case LinkedTexts::Opened::kFault:
      status = std::move(fault);
      return 0;
    case LinkedTexts::Opened::kRead:
    case LinkedTexts::Opened::kNotFollowed:
      return 0;
  }
  LinkedCounter sink(top, before);
  std::uint64_t linked = 0;
  sink.link = [&](std::string_view next, std::uint64_t at) {
    const std::uint64_t opened = SurveyLinked(texts, place, next, at, top, collect, status);
    linked += opened;
    return opened;
  };
  Engine engine(sink, collect, nullptr, Engine::Purpose::kValues);
  const ScanResult scanned = ScanSource(
      text, text.reader(), engine, /*count_utf16=*/false,
      [&](std::string_view, std::uint64_t) { return !top.too_many && status.ok(); }, nullptr,
      /*threads=*/1);
  if (!scanned.status.ok() && status.ok()) {
    status = scanned.status;
    status.message = LinkedTexts::InText(text, place, name, status.message);
  }
  return engine.placemarks_opened() + linked;
}

// Each part's keys counted on its own, and taken into the whole's.
class CounterParts final : public PartSinks {
 public:
  CounterParts(FieldCounter& whole, std::size_t limit) : whole_(whole), limit_(limit) {}
  std::unique_ptr<PartSink> NewPart(std::size_t) override {
    auto counter = std::make_unique<FieldCounter>(limit_);
    counter->in_part = true;
    return counter;
  }
  void Take(PartSink& part) override { whole_.Take(static_cast<FieldCounter&>(part)); }
  Engine::Purpose purpose() const override { return Engine::Purpose::kValues; }

 private:
  FieldCounter& whole_;
  const std::size_t limit_;
};

}  // namespace

FieldSurvey SurveyFields(KmlSource& source, const ConvertOptions& options, std::size_t limit,
                         unsigned threads, const std::string* path) {
  FieldSurvey survey;
  const std::unique_ptr<KmlReader> reader = source.ReadAgain(survey.status);
  if (!reader) return survey;
  // Every key of the kinds left to the file is met, and none makes a column.
  ConvertOptions collect = options;
  collect.data = options.data_from_file();
  collect.table = options.table_from_file();
  collect.track_data = options.track_from_file();
  collect.data_keys.clear();
  collect.table_keys.clear();
  collect.track_keys.clear();
  collect.styles.clear();
  // The keys do not depend on the Placemarks' numbers or folders, which
  // would keep the reading from being cut into parts.
  collect.ids = collect.folders = false;
  FieldCounter counter(limit);
  CounterParts parts(counter, limit);
  std::optional<LinkedTexts> texts;
  SourceStatus linked_status;
  if (path != nullptr && options.links) {
    texts.emplace(source, *path);
    counter.link = [&](std::string_view href, std::uint64_t before) {
      return SurveyLinked(*texts, texts->input_place(), href, before, counter, collect,
                          linked_status);
    };
  }
  // Where only the styles are left to the file, the walk skims to them, in
  // the input's own bytes where it can read them at any offset.
  const bool styles_only = collect.style && !collect.data && !collect.table && !collect.track_data;
  if (styles_only && reader->reads_at() && source.regular()) {
    survey.status = SkimStyles(*reader, source.size(), collect, threads, counter);
    survey.styles = std::move(counter.styles);
    survey.too_many_styles = counter.too_many_styles;
    return survey;
  }
  Engine engine(counter, collect, nullptr,
                styles_only ? Engine::Purpose::kStyles : Engine::Purpose::kValues);
  survey.status = ScanSource(
                      source, *reader, engine, /*count_utf16=*/false,
                      [&](std::string_view, std::uint64_t) {
                        return !counter.too_many && !counter.too_many_styles && linked_status.ok();
                      },
                      nullptr, threads, nullptr, &parts)
                      .status;
  if (survey.status.ok()) survey.status = linked_status;
  survey.fields = std::move(counter.fields);
  survey.too_many = counter.too_many;
  survey.long_key = counter.long_key;
  survey.styles = std::move(counter.styles);
  survey.style_urls = std::move(counter.style_urls);
  survey.too_many_styles = counter.too_many_styles;
  survey.too_many_urls = counter.too_many_urls;
  return survey;
}

void TakeSurveyedKeys(const FieldSurvey& survey, ConvertOptions& options) {
  if (options.style) options.styles = survey.styles;
  const bool data = options.data_from_file();
  const bool table = options.table_from_file();
  const bool track = options.track_from_file();
  for (const FieldCount& field : survey.fields) {
    switch (field.source) {
      case FieldSource::kData:
        if (data) options.data_keys.push_back(field.key);
        break;
      case FieldSource::kTable:
        if (table) options.table_keys.push_back(field.key);
        break;
      case FieldSource::kTrack:
        if (track) options.track_keys.push_back(field.key);
        break;
    }
  }
}

}  // namespace vestorn

#include "field_survey.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine.h"
#include "linked_texts.h"
#include "scan_source.h"

namespace vestorn {

namespace {

// Keys as they are met; each Placemark counted once per key, and for a track
// array each point that holds a value.
class FieldCounter final : public RowSink {
 public:
  explicit FieldCounter(std::size_t limit) : limit_(limit) {}
  void Add(const Row&) override {}
  void FieldMet(std::uint64_t number, FieldSource source, std::string_view key,
                bool on_point) override {
    const std::uint64_t placemark = number + offset;
    lookup_.assign(1, static_cast<char>(source));
    lookup_.append(key);
    auto [at, added] = index_.try_emplace(lookup_, fields.size());
    if (added) {
      if (fields.size() == limit_) {
        index_.erase(at);
        too_many = true;
        return;
      }
      fields.push_back({source, std::string(key), 0});
      last_.push_back(0);
    }
    const std::size_t k = at->second;
    if (source == FieldSource::kTrack ? on_point : last_[k] != placemark) ++fields[k].count;
    last_[k] = placemark;
  }

  void LinkMet(std::string_view href, std::string_view, std::uint64_t,
               std::uint64_t placemarks) override {
    if (link) offset += link(href, placemarks + offset);
  }

  std::vector<FieldCount> fields;
  bool too_many = false;
  // Placemarks of linked texts before the next one, and what reads a
  // linked text, telling how many Placemarks it opened.
  std::uint64_t offset = 0;
  std::function<std::uint64_t(std::string_view href, std::uint64_t before)> link;

 private:
  const std::size_t limit_;
  std::string lookup_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::uint64_t> last_;  // the last Placemark that held each
};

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
  FieldCounter counter(limit);
  std::optional<LinkedTexts> texts;
  SourceStatus linked_status;
  if (path != nullptr && options.links) {
    texts.emplace(source, *path);
    counter.link = [&](std::string_view href, std::uint64_t before) {
      return SurveyLinked(*texts, texts->input_place(), href, before, counter, collect,
                          linked_status);
    };
  }
  Engine engine(counter, collect, nullptr, Engine::Purpose::kValues);
  survey.status =
      ScanSource(
          source, *reader, engine, /*count_utf16=*/false,
          [&](std::string_view, std::uint64_t) { return !counter.too_many && linked_status.ok(); },
          nullptr, threads)
          .status;
  if (survey.status.ok()) survey.status = linked_status;
  survey.fields = std::move(counter.fields);
  survey.too_many = counter.too_many;
  return survey;
}

void TakeSurveyedKeys(const FieldSurvey& survey, ConvertOptions& options) {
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

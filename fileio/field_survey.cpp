#include "field_survey.h"

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine.h"
#include "scan_source.h"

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
  }
  void Add(const Row&) override {}
  void FieldMet(std::uint64_t placemark, FieldSource source, std::string_view key,
                bool on_point) override {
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

  // The keys of a part that follows what this one counted, its Placemarks
  // all its own: the counts add up, the keys new here come in its order.
  void Take(const FieldCounter& part) {
    too_many = too_many || part.too_many;
    for (const FieldCount& field : part.fields) {
      lookup_.assign(1, static_cast<char>(field.source));
      lookup_.append(field.key);
      auto [at, added] = index_.try_emplace(lookup_, fields.size());
      if (added) {
        if (fields.size() == limit_) {
          index_.erase(at);
          too_many = true;
          return;
        }
        fields.push_back({field.source, field.key, 0});
        last_.push_back(0);
      }
      fields[at->second].count += field.count;
      // No Placemark this walk meets later is one of the part's.
      last_[at->second] = std::numeric_limits<std::uint64_t>::max();
    }
  }

  std::vector<FieldCount> fields;
  bool too_many = false;

 private:
  const std::size_t limit_;
  std::string lookup_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::uint64_t> last_;  // the last Placemark that held each
};

// Each part's keys counted on its own, and taken into the whole's.
class CounterParts final : public PartSinks {
 public:
  CounterParts(FieldCounter& whole, std::size_t limit) : whole_(whole), limit_(limit) {}
  std::unique_ptr<PartSink> NewPart(std::size_t) override {
    return std::make_unique<FieldCounter>(limit_);
  }
  void Take(PartSink& part) override { whole_.Take(static_cast<FieldCounter&>(part)); }
  Engine::Purpose purpose() const override { return Engine::Purpose::kValues; }

 private:
  FieldCounter& whole_;
  const std::size_t limit_;
};

}  // namespace

FieldSurvey SurveyFields(KmlSource& source, const ConvertOptions& options, std::size_t limit,
                         unsigned threads) {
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
  // The keys do not depend on the Placemarks' numbers or folders, which
  // would keep the reading from being cut into parts.
  collect.ids = collect.folders = false;
  FieldCounter counter(limit);
  CounterParts parts(counter, limit);
  Engine engine(counter, collect, nullptr, Engine::Purpose::kValues);
  survey.status = ScanSource(
                      source, *reader, engine, /*count_utf16=*/false,
                      [&counter](std::string_view, std::uint64_t) { return !counter.too_many; },
                      nullptr, threads, nullptr, &parts)
                      .status;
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

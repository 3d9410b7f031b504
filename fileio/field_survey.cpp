#include "field_survey.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine.h"
#include "scan_source.h"

namespace vestorn {

namespace {

// Keys as they are met; each Placemark counted once per key, and for a track
// array each point that holds a value.
class FieldCounter final : public RowSink {
 public:
  explicit FieldCounter(std::size_t limit) : limit_(limit) {}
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

  void StyleDefined(const SharedStyle& style) override {
    if (too_many_styles || !style_ids_.insert(style.id).second) return;
    std::size_t bytes = sizeof(SharedStyle) + style.id.size() + style.normal.size();
    for (const std::string& cell : style.cells) bytes += cell.size();
    if (styles.size() == kMaxStyles || bytes > kMaxStyleBytes - style_bytes_) {
      too_many_styles = true;
      return;
    }
    style_bytes_ += bytes;
    styles.push_back(style);
  }
  void StyleUsed(std::uint64_t, std::string_view url) override {
    auto [at, added] = url_index_.try_emplace(std::string(url), style_urls.size());
    if (added) {
      if (style_urls.size() == kMostStyleUrls) {
        url_index_.erase(at);
        too_many_urls = true;
        return;
      }
      style_urls.push_back({std::string(url), 0});
    }
    ++style_urls[at->second].count;
  }

  std::vector<FieldCount> fields;
  bool too_many = false;
  std::vector<SharedStyle> styles;
  std::vector<StyleCount> style_urls;
  bool too_many_styles = false, too_many_urls = false;

 private:
  std::unordered_set<std::string> style_ids_;
  std::size_t style_bytes_ = 0;
  std::unordered_map<std::string, std::size_t> url_index_;
  const std::size_t limit_;
  std::string lookup_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::uint64_t> last_;  // the last Placemark that held each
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
  collect.styles.clear();
  FieldCounter counter(limit);
  // Where only the styles are left to the file, the walk skims to them.
  const bool styles_only = collect.style && !collect.data && !collect.table && !collect.track_data;
  Engine engine(counter, collect, nullptr,
                styles_only ? Engine::Purpose::kStyles : Engine::Purpose::kValues);
  survey.status = ScanSource(
                      source, *reader, engine, /*count_utf16=*/false,
                      [&counter](std::string_view, std::uint64_t) {
                        return !counter.too_many && !counter.too_many_styles;
                      },
                      nullptr, threads)
                      .status;
  survey.fields = std::move(counter.fields);
  survey.too_many = counter.too_many;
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

#include "source_lookahead.h"

#include <algorithm>
#include <deque>
#include <string>
#include <tuple>
#include <utility>

#include "prepare.h"

namespace vestorn {

// One further reading: its own reader, preparer and engine, scanned a piece
// at a time when asked, keeping what its engine tells of Placemarks and
// track times for as long as they may be asked for.
class SourceLookahead::Scout final : public RowSink {
 public:
  struct Values {
    std::uint64_t placemark;
    std::string name, when, begin, end;
    std::vector<std::string> attributes;
    WktShape shape;
    PlacemarkStyle style = {};
    std::vector<std::string> features;
  };
  // A track point's time, or its value in one array.
  struct When {
    std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> key;  // placemark, track, k
    std::string when;
  };
  // What a scout keeps: the Placemarks' values, the track points' times, or
  // the values of one track array (`column`).
  enum class Keeps : std::uint8_t { kPlacemarks, kWhens, kArray };

  Scout(KmlSource& source, const ConvertOptions& options, Keeps keeps, std::size_t column = 0)
      : keeps_(keeps),
        column_(column),
        preparer_(options.text_case(), false),
        engine_(*this, options, nullptr, Engine::Purpose::kValues) {
    SourceStatus status;
    reader_ = source.ReadAgain(status);
    ended_ = reader_ == nullptr;
    engine_.BeginScan();
  }
  // Bytes [from, to) of the source's own text alone, after `before`
  // Placemarks.
  Scout(KmlSource& source, const ConvertOptions& options, Keeps keeps, std::size_t column,
        std::uint64_t from, std::uint64_t to, std::uint64_t before)
      : keeps_(keeps),
        column_(column),
        at_reader_(&source.reader()),
        at_(from),
        to_(to),
        preparer_(options.text_case(), false, from),
        engine_(*this, options, nullptr, Engine::Purpose::kValues) {
    engine_.BeginScan();
    engine_.NumberFrom(before);
  }

  // Scans one more piece; false once the text has ended or failed.
  bool Step() {
    if (ended_) return false;
    std::size_t got = 0;
    if (at_reader_ != nullptr) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, to_ - at_));
      if (want > 0 && !at_reader_->ReadAt(at_, input_.get(), want, got).ok()) {
        ended_ = true;
        return false;
      }
      at_ += got;
    } else if (!reader_->Read(input_.get(), kPiece, got).ok()) {
      ended_ = true;
      return false;
    }
    std::size_t written = 0;
    if (got == 0 || !preparer_.Feed({input_.get(), got}, text_.get(), written).ok()) {
      engine_.ScanChunk({text_.get(), written});
      engine_.EndScan();
      ended_ = true;
      return true;
    }
    engine_.ScanChunk({text_.get(), written});
    return true;
  }

  void Add(const Row&) override {}
  // The attribute values are taken from the engine, not copied: one may be
  // as long as a field.
  void PlacemarkEnded(const PlacemarkValues& values) override {
    if (keeps_ != Keeps::kPlacemarks) return;
    placemarks.push_back(
        {values.placemark,
         std::string(values.name),
         std::string(values.when),
         std::string(values.begin),
         std::string(values.end),
         std::vector<std::string>(values.attributes.size()),
         values.shape,
         {},
         std::vector<std::string>(values.features.begin(), values.features.end())});
    std::vector<std::string>& attributes = placemarks.back().attributes;
    for (std::size_t k = 0; k < attributes.size(); ++k) attributes[k].swap(values.attributes[k]);
    if (values.style != nullptr) placemarks.back().style = *values.style;
  }
  void TrackWhen(std::uint64_t placemark, std::uint64_t track, std::uint64_t k,
                 std::string_view when) override {
    if (keeps_ == Keeps::kWhens) whens.push_back({{placemark, track, k}, std::string(when)});
  }
  void TrackValue(std::uint64_t placemark, std::uint64_t track, std::size_t column, std::uint64_t k,
                  std::string_view value) override {
    if (keeps_ == Keeps::kArray && column == column_) {
      whens.push_back({{placemark, track, k}, std::string(value)});
    }
  }

  std::deque<Values> placemarks;
  std::deque<When> whens;

 private:
  static constexpr std::size_t kPiece = 64 << 10;
  const Keeps keeps_;
  const std::size_t column_;
  std::unique_ptr<KmlReader> reader_;
  const KmlReader* at_reader_ = nullptr;  // where it reads a part of the text alone
  std::uint64_t at_ = 0, to_ = 0;         // that part's bytes left
  Preparer preparer_;
  Engine engine_;
  bool ended_ = false;
  std::unique_ptr<char[]> input_{new char[kPiece]};
  std::unique_ptr<char[]> text_{new char[Preparer::MaxOutput(kPiece)]};
};

SourceLookahead::SourceLookahead(KmlSource& source, const ConvertOptions& options)
    : source_(source), options_(options) {}

SourceLookahead::~SourceLookahead() = default;

void SourceLookahead::Restrict(std::uint64_t from, std::uint64_t to,
                               std::uint64_t placemarks_before) {
  restricted_ = true;
  from_ = from;
  to_ = to;
  before_ = placemarks_before;
  placemarks_.reset();
  whens_.reset();
  arrays_.clear();
}

namespace {

// What `scout` keeps in `found` for `key`, in key order: earlier entries are
// dropped, as nothing asks for them again, and the scout reads on until an
// entry at or past `key` comes or its text ends. Null where none has `key`.
template <class Entry, class Key, class KeyOf>
Entry* Seek(SourceLookahead::Scout& scout, std::deque<Entry>& found, const Key& key, KeyOf key_of) {
  for (;;) {
    while (!found.empty() && key_of(found.front()) < key) found.pop_front();
    if (!found.empty() || !scout.Step()) break;
  }
  return !found.empty() && key_of(found.front()) == key ? &found.front() : nullptr;
}

}  // namespace

const PlacemarkValues* SourceLookahead::Placemark(std::uint64_t placemark) {
  if (!placemarks_) {
    placemarks_ = NewScout(Scout::Keeps::kPlacemarks);
  }
  Scout::Values* values = Seek(*placemarks_, placemarks_->placemarks, placemark,
                               [](const Scout::Values& v) { return v.placemark; });
  if (values == nullptr) return nullptr;
  current_ = {values->placemark, values->name,       values->when, values->begin,
              values->end,       values->attributes, values->shape};
  if (options_.style) current_.style = &values->style;
  current_.features = values->features;
  return &current_;
}

namespace {

std::string_view SeekWhen(SourceLookahead::Scout& scout,
                          std::deque<SourceLookahead::Scout::When>& found, std::uint64_t placemark,
                          std::uint64_t track, std::uint64_t k) {
  const SourceLookahead::Scout::When* when =
      Seek(scout, found, std::make_tuple(placemark, track, k),
           [](const SourceLookahead::Scout::When& w) { return w.key; });
  return when != nullptr ? std::string_view(when->when) : std::string_view();
}

}  // namespace

std::string_view SourceLookahead::TrackWhen(std::uint64_t placemark, std::uint64_t track,
                                            std::uint64_t k) {
  if (!whens_) whens_ = NewScout(Scout::Keeps::kWhens);
  return SeekWhen(*whens_, whens_->whens, placemark, track, k);
}

// One reading per array: a track's arrays follow one another after its
// points, and each is read in step with the rows.
std::string_view SourceLookahead::TrackValue(std::uint64_t placemark, std::uint64_t track,
                                             std::size_t column, std::uint64_t k) {
  if (arrays_.size() <= column) arrays_.resize(column + 1);
  std::unique_ptr<Scout>& scout = arrays_[column];
  if (!scout) scout = NewScout(Scout::Keeps::kArray, column);
  return SeekWhen(*scout, scout->whens, placemark, track, k);
}

}  // namespace vestorn

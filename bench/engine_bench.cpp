// Throughput of the conversion engine and of the source-text preparation over
// generated KML, in bytes of source text per second.
//
//   build/bin/vestorn_engine_bench [--benchmark_filter=REGEX]
//
// Shapes of text:
//   points   point Placemarks with a name, a description and a Point
//   lines    LineStrings with one coordinate tuple per indented line
//   oneline  LineStrings with all their tuples on one line
// and one Placemark with a long run of '<', where time per unit should not
// grow with the run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "csv_printer.h"
#include "engine.h"
#include "prepare.h"

namespace {

constexpr std::size_t kTextBytes = 32u << 20;  // well beyond the caches
constexpr std::size_t kChunk = 1u << 20;       // the command's read size

enum Shape : int { kPoints, kLines, kOneLine };

const char* ShapeName(int shape) {
  switch (shape) {
    case kPoints:
      return "points";
    case kLines:
      return "lines";
    default:
      return "oneline";
  }
}

void AppendCoordinate(std::string& out, std::mt19937_64& rng, double lo, double hi) {
  char buffer[32];
  const double v = lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  const int n = std::snprintf(buffer, sizeof buffer, "%.6f", v);
  out.append(buffer, static_cast<std::size_t>(n));
}

void AppendTuple(std::string& out, std::mt19937_64& rng) {
  AppendCoordinate(out, rng, -180.0, 180.0);
  out.push_back(',');
  AppendCoordinate(out, rng, -85.0, 85.0);
  out.append(",0");
}

// KML bytes (UTF-8, LF line breaks, as files come) of about kTextBytes.
std::string GenerateKml(int shape) {
  static constexpr const char* kNames[] = {
      "Old Mill",     "Zürich Hbf",        "Øvre Årdal bridge", "Cork &amp; Kerry",
      "Ferry pier 3", "Москва, Тверская",  "東京タワー",        "Summit cairn",
      "Café du Port", "Trailhead (north)", "Ærøskøbing",        "Bell's Point",
  };
  std::mt19937_64 rng(42);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
      "  <Document>\n"
      "    <name>Benchmark</name>\n";
  out.reserve(kTextBytes + (1u << 16));
  for (std::uint64_t n = 1; out.size() < kTextBytes; ++n) {
    out.append("    <Placemark id=\"p").append(std::to_string(n)).append("\">\n");
    out.append("      <name>").append(kNames[n % std::size(kNames)]).append("</name>\n");
    if (shape == kPoints) {
      out.append("      <description>Open all year; parking near the gate.</description>\n");
      out.append("      <Point>\n        <coordinates>");
      AppendTuple(out, rng);
      out.append("</coordinates>\n      </Point>\n");
    } else {
      out.append("      <LineString>\n        <tessellate>1</tessellate>\n        <coordinates>");
      for (int k = 0; k < 50; ++k) {
        if (shape == kLines) {
          out.append("\n          ");
        } else if (k != 0) {
          out.push_back(' ');
        }
        AppendTuple(out, rng);
      }
      out.append(shape == kLines ? "\n        </coordinates>\n" : "</coordinates>\n");
      out.append("      </LineString>\n");
    }
    out.append("    </Placemark>\n");
  }
  out.append("  </Document>\n</kml>\n");
  return out;
}

const std::string& Kml(int shape) {
  static std::unique_ptr<std::string> texts[3];
  if (!texts[shape]) texts[shape] = std::make_unique<std::string>(GenerateKml(shape));
  return *texts[shape];
}

const std::string& Prepared(int shape) {
  static std::unique_ptr<std::string> texts[3];
  if (!texts[shape]) {
    vestorn::PreparedText prepared = vestorn::PrepareSource(Kml(shape));
    if (!prepared.status.ok()) {
      std::fprintf(stderr, "generated text did not prepare: %s\n", prepared.status.message.c_str());
      std::abort();
    }
    texts[shape] = std::make_unique<std::string>(std::move(prepared.text));
  }
  return *texts[shape];
}

// Each row printed as a CSV line and dropped at once, so that only the
// engine's work and the printing are timed; counts the rows and the bytes.
class CountingSink final : public vestorn::RowSink {
 public:
  void Add(const vestorn::Row& row) override {
    printer.Add(row);
    ++rows;
    units += printer.text().size();
    printer.clear();
  }
  vestorn::CsvPrinter printer;
  std::uint64_t rows = 0;
  std::uint64_t units = 0;
};

// Rows printed as CSV text, dropped every megabyte as the command writes them
// out; counts the rows and the bytes printed.
class CsvSink final : public vestorn::RowSink {
 public:
  void Add(const vestorn::Row& row) override {
    printer.Add(row);
    ++rows;
    if (printer.text().size() >= (1u << 20)) Drop();
  }
  void Drop() {
    units += printer.text().size();
    benchmark::DoNotOptimize(printer.text().data());
    printer.clear();
  }
  vestorn::CsvPrinter printer;
  std::uint64_t rows = 0;
  std::uint64_t units = 0;
};

void ReportRows(benchmark::State& state, std::uint64_t rows) {
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// The engine over a whole prepared text.
void BM_Engine(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::string& text = Prepared(shape);
  state.SetLabel(ShapeName(shape));
  CountingSink sink;
  vestorn::Engine engine(sink);
  for (auto _ : state) {
    sink.rows = 0;
    engine.ScanPlacemarks(text);
    benchmark::DoNotOptimize(sink.units);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  ReportRows(state, sink.rows);
}
BENCHMARK(BM_Engine)->Arg(kPoints)->Arg(kLines)->Arg(kOneLine)->Unit(benchmark::kMillisecond);

// The same text a megabyte at a time, as the command feeds it.
void BM_EngineChunked(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::string_view text = Prepared(shape);
  state.SetLabel(ShapeName(shape));
  CountingSink sink;
  vestorn::Engine engine(sink);
  for (auto _ : state) {
    sink.rows = 0;
    engine.BeginScan();
    for (std::size_t at = 0; at < text.size(); at += kChunk)
      engine.ScanChunk(text.substr(at, kChunk));
    engine.EndScan();
    benchmark::DoNotOptimize(sink.units);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  ReportRows(state, sink.rows);
}
BENCHMARK(BM_EngineChunked)
    ->Arg(kPoints)
    ->Arg(kLines)
    ->Arg(kOneLine)
    ->Unit(benchmark::kMillisecond);

// A Placemark holding a long run of '<' and a single '>': the work per unit
// should not grow with the run's length.
void BM_EngineLtRun(benchmark::State& state) {
  const auto run = static_cast<std::size_t>(state.range(0));
  const std::string text = "<PLACEMARK><NAME>X</NAME>" + std::string(run, '<') + "></PLACEMARK>";
  CountingSink sink;
  vestorn::Engine engine(sink);
  for (auto _ : state) {
    engine.ScanPlacemarks(text);
    benchmark::DoNotOptimize(sink.units);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EngineLtRun)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

// Preparation of the whole file's bytes at once.
void BM_Prepare(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::string& bytes = Kml(shape);
  state.SetLabel(ShapeName(shape));
  for (auto _ : state) {
    vestorn::PreparedText prepared = vestorn::PrepareSource(bytes);
    benchmark::DoNotOptimize(prepared.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Prepare)->Arg(kPoints)->Arg(kLines)->Unit(benchmark::kMillisecond);

// Preparation a megabyte at a time into one reused buffer, as the command does.
void BM_PrepareChunked(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::string_view bytes = Kml(shape);
  state.SetLabel(ShapeName(shape));
  const auto out = std::make_unique<char[]>(vestorn::Preparer::MaxOutput(kChunk));
  for (auto _ : state) {
    vestorn::Preparer preparer;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      std::size_t written = 0;
      benchmark::DoNotOptimize(preparer.Feed(bytes.substr(at, kChunk), out.get(), written));
      benchmark::DoNotOptimize(written);
    }
    benchmark::DoNotOptimize(preparer.Finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PrepareChunked)->Arg(kPoints)->Arg(kLines)->Unit(benchmark::kMillisecond);

// The command's work without its reads and writes: bytes prepared a megabyte
// at a time, scanned, and the rows joined into CSV text.
void BM_Pipeline(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::string_view bytes = Kml(shape);
  state.SetLabel(ShapeName(shape));
  const auto out = std::make_unique<char[]>(vestorn::Preparer::MaxOutput(kChunk));
  CsvSink sink;
  vestorn::Engine engine(sink);
  for (auto _ : state) {
    vestorn::Preparer preparer;
    engine.BeginScan();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      std::size_t written = 0;
      benchmark::DoNotOptimize(preparer.Feed(bytes.substr(at, kChunk), out.get(), written));
      engine.ScanChunk(std::string_view(out.get(), written));
    }
    benchmark::DoNotOptimize(preparer.Finish());
    engine.EndScan();
    sink.Drop();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Pipeline)->Arg(kPoints)->Arg(kLines)->Arg(kOneLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

#include "csv_table.h"

#include <algorithm>
#include <cstring>

#include "memo_model.h"

namespace classlib::detail {
namespace {

bool IsBreak(char c) {
  return c == '\n' || c == '\r';
}

// The record's bytes without the line break that ends it.
std::string_view WithoutBreak(std::string_view record) {
  if (record.ends_with('\n')) record.remove_suffix(1);
  if (record.ends_with('\r')) record.remove_suffix(1);
  return record;
}

// Splits a record into its fields (see CsvTable::Index for the rules).
void Split(std::string_view record, char separator, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t p = 0;
  const std::size_t n = record.size();
  for (;;) {
    std::string& field = fields.emplace_back();
    if (p < n && record[p] == '"') {
      for (++p; p < n; ++p) {
        if (record[p] != '"') {
          field += record[p];
        } else if (p + 1 < n && record[p + 1] == '"') {
          field += '"';
          ++p;
        } else {
          ++p;
          break;
        }
      }
    }
    const std::size_t end = std::min(record.find(separator, p), n);
    field.append(record, p, end - p);
    if (end == n) return;
    p = end + 1;
  }
}

bool NeedsQuotes(std::string_view field) {
  return field.find_first_of("\t\"\r\n") != std::string_view::npos;
}

void AppendQuoted(std::string_view field, std::string& out) {
  if (!NeedsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

// The quotes are found with memchr, the lines are the model's rows: the
// bytes between quotes are never looked at one by one.
void CsvTable::Index(const MemoModel& model, char separator) {
  Clear();
  model_ = &model;
  revision_ = model.Revision();
  separator_ = separator;
  const std::string& text = model.Text();
  const char* t = text.data();
  const std::size_t size = text.size();
  const auto next_quote = [&](std::size_t from) {
    const void* q = from < size ? std::memchr(t + from, '"', size - from) : nullptr;
    return q ? static_cast<std::size_t>(static_cast<const char*>(q) - t) : size;
  };
  bool quoted = false;  // inside a quoted field
  std::size_t quote = next_quote(0);
  const std::size_t rows = model.RowCount();
  starts_.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::size_t start = model.RowStart(row);
    while (quote < start) {
      if (quoted) {
        // A doubled quote stands for one; another quote closes the field.
        if (quote + 1 < size && t[quote + 1] == '"') {
          quote = next_quote(quote + 2);
          continue;
        }
        quoted = false;
      } else {
        // Only a quote that begins a field opens one.
        quoted = quote == 0 || t[quote - 1] == separator || IsBreak(t[quote - 1]);
      }
      quote = next_quote(quote + 1);
    }
    // A row of a long line split for the view, or the end after the last
    // line break, begins no record.
    const bool line_start = start == 0 || IsBreak(t[start - 1]);
    if (!quoted && line_start && start < size) {
      starts_.push_back(static_cast<std::uint32_t>(start));
    }
  }
  if (!starts_.empty()) columns_ = Read(0).size();
}

void CsvTable::Clear() {
  model_ = nullptr;
  starts_.clear();
  starts_.shrink_to_fit();
  columns_ = 0;
  for (Kept& kept : kept_) {
    kept.record = SIZE_MAX;
    kept.fields.clear();
  }
}

bool CsvTable::IsIndexOf(const MemoModel* model, char separator) const {
  return model == model_ && separator == separator_ && (!model || model->Revision() == revision_);
}

const std::vector<std::string>& CsvTable::Read(std::size_t record) const {
  static const std::vector<std::string> kNone;
  if (!model_ || record >= starts_.size() || model_->Revision() != revision_) return kNone;
  Kept& kept = kept_[record % kept_.size()];
  if (kept.record != record) {
    const std::string_view text = model_->Text();
    const std::size_t end = record + 1 < starts_.size() ? starts_[record + 1] : text.size();
    Split(WithoutBreak(text.substr(starts_[record], end - starts_[record])), separator_,
          kept.fields);
    kept.record = record;
    ++records_read_;
    columns_ = std::max(columns_, kept.fields.size());
  }
  return kept.fields;
}

std::vector<std::string> CsvTable::Fields(std::size_t record) const {
  return Read(record);
}

std::string CsvTable::Field(std::size_t record, std::size_t column) const {
  const std::vector<std::string>& fields = Read(record);
  return column < fields.size() ? fields[column] : std::string();
}

std::string ShownOnOneLine(std::string_view field) {
  std::string shown;
  shown.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (!IsBreak(field[i])) {
      shown += field[i];
      continue;
    }
    shown += "\xE2\x8F\x8E";  // U+23CE RETURN SYMBOL
    if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') ++i;
  }
  return shown;
}

std::vector<int> FittedWidths(const CsvTable& table,
                              const std::function<int(std::string_view)>& measure, int padding,
                              int cap) {
  const std::size_t records = std::min(table.RecordCount(), CsvTable::kSampleRecords + 1);
  std::vector<int> widths;
  for (std::size_t record = 0; record < records; ++record) {
    const std::vector<std::string> fields = table.Fields(record);
    if (widths.size() < fields.size()) widths.resize(fields.size(), 0);
    for (std::size_t column = 0; column < fields.size(); ++column) {
      int& width = widths[column];
      if (width < cap) width = std::max(width, measure(ShownOnOneLine(fields[column])) + padding);
    }
  }
  widths.resize(std::max(widths.size(), table.ColumnCount()), padding);
  for (int& width : widths) width = std::clamp(width, padding, cap);
  return widths;
}

std::string TabSeparated(const CsvTable& table, const std::vector<RowSpan>& rows,
                         const std::vector<std::size_t>& columns, bool header,
                         const std::function<bool(std::size_t row, std::size_t column)>& selected) {
  std::string out;
  const auto line = [&](std::size_t record, const auto& take) {
    const std::vector<std::string> fields = table.Fields(record);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += '\t';
      const std::size_t column = columns[i];
      if (column < fields.size() && take(column)) AppendQuoted(fields[column], out);
    }
    out += "\r\n";
  };
  if (header && table.RecordCount() > 0) line(0, [](std::size_t) { return true; });
  for (const RowSpan& span : rows) {
    for (std::size_t row = span.first; row <= span.last && row + 1 < table.RecordCount(); ++row) {
      line(row + 1, [&](std::size_t column) { return !selected || selected(row, column); });
    }
  }
  return out;
}

}  // namespace classlib::detail

#include "classlib/classes.h"

#include <algorithm>

#include "atomic_file.h"
#include "csv_encoding.h"
#include "source_file.h"
#include "text_decoder.h"

namespace classlib {

// ---- TComponent -----------------------------------------------------------

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) std::erase(owner_->components_, this);
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    std::erase(other->free_notifies_, this);
    other->Notification(this, TOperation::opRemove);
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this ||
      std::find(free_notifies_.begin(), free_notifies_.end(), component) != free_notifies_.end()) {
    return;
  }
  free_notifies_.push_back(component);
  component->free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  std::erase(free_notifies_, component);
  std::erase(component->free_notifies_, this);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    last->owner_ = nullptr;
    delete last;
  }
}

TComponent* TComponent::FindComponent(std::u16string_view name) const {
  for (TComponent* c : components_) {
    if (c->name_ == name) return c;
  }
  return nullptr;
}

// ---- Line breaks ------------------------------------------------

String AdjustLineBreaks(std::u16string_view text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      out += u"\r\n";
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

void TStrings::SetText(std::u16string_view text) {
  SetTextExactly(AdjustLineBreaks(text));
}

// Files are read and written by the program's file layer: a file is
// replaced only once the new one is complete.
void TStrings::LoadFromFile(const String& file_name, const TEncoding& encoding) {
  std::string bytes;
  const vestorn::ReadStatus read = vestorn::ReadWholeFile(StringToUtf8(file_name), bytes);
  if (!read.ok()) throw EFOpenError::ForFile(file_name, SysErrorMessage(read.error));
  std::string_view body = bytes;
  if (body.starts_with(encoding.Preamble())) body.remove_prefix(encoding.Preamble().size());
  SetText(encoding.GetString(body));
}

void TStrings::SaveToFile(const String& file_name, const TEncoding& encoding) const {
  const std::string bytes = std::string(encoding.Preamble()) + encoding.GetBytes(Text());
  const vestorn::FileStatus status = vestorn::WriteFileAtomically(StringToUtf8(file_name), bytes);
  if (status.code == vestorn::FileStatus::Code::kCreate) {
    throw EFCreateError::ForFile(file_name, SysErrorMessage(status.error));
  }
  if (!status.ok()) throw EWriteError(u"ストリームの書き込みエラーです");
}

// ---- Encodings ----------------------------------------------------------------

namespace {

class Utf8Encoding : public TEncoding {
 public:
  std::string_view Preamble() const override { return "\xEF\xBB\xBF"; }
  String GetString(std::string_view bytes) const override {
    String text;
    DecodeUtf8(bytes, text, /*strict=*/true);
    return text;
  }
  std::string GetBytes(std::u16string_view text) const override { return StringToUtf8(text); }
};

// The user's legacy character set, through the program's one converter: the
// CSV's set, so that a text saved here has the bytes that the window's Save
// and kml2csv write for it. Read anew each time, as the locale may change.
class LegacyEncoding : public TEncoding {
 public:
  std::string_view Preamble() const override { return {}; }
  String GetString(std::string_view bytes) const override {
    std::string utf8;
    if (!vestorn::DecodeCodeset(bytes, vestorn::OutputCodeset(), utf8)) return {};
    return Utf8ToString(utf8);
  }
  std::string GetBytes(std::u16string_view text) const override {
    std::string bytes;
    vestorn::CsvEncoder(vestorn::OutputCodeset()).Encode(StringToUtf8(text), bytes);
    return bytes;
  }
};

}  // namespace

const TEncoding& TEncoding::UTF8() {
  static const Utf8Encoding utf8;
  return utf8;
}

const TEncoding& TEncoding::Default() {
  if (vestorn::CsvEncoder(vestorn::OutputCodeset()).utf8()) return UTF8();
  static const LegacyEncoding legacy;
  return legacy;
}

}  // namespace classlib

#include "classlib/classes.h"

#include <algorithm>

namespace classlib {

// ---- TComponent -----------------------------------------------------------

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) std::erase(owner_->components_, this);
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

}  // namespace

const TEncoding& TEncoding::UTF8() {
  static const Utf8Encoding utf8;
  return utf8;
}

}  // namespace classlib

#include "loader.h"

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "backend.h"

namespace classlib::detail {
namespace {

struct Value {
  enum Kind { kInt, kString, kIdent, kSet, kList } kind = kInt;
  long long number = 0;
  String text;                // a string, or an identifier
  std::vector<String> items;  // a set's identifiers, a list's strings
};

struct Node {
  String name, class_name;
  std::vector<std::pair<String, Value>> properties;
  std::vector<Node> children;
};

[[noreturn]] void Fail(std::u16string_view what) {
  throw Exception(Format(u"Form description: %s", {what}));
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Node ParseDocument() {
    Node root = ParseObject();
    SkipSpace();
    if (pos_ != text_.size()) Fail(u"text after the last 'end'");
    return root;
  }

 private:
  Node ParseObject() {
    if (Ident() != u"object") Fail(u"'object' expected");
    Node node;
    node.name = Ident();
    Expect(':');
    node.class_name = Ident();
    for (;;) {
      SkipSpace();
      const size_t mark = pos_;
      const String word = Ident();
      if (word == u"end") return node;
      if (word == u"object") {
        pos_ = mark;
        node.children.push_back(ParseObject());
        continue;
      }
      Expect('=');
      node.properties.emplace_back(word, ParseValue());
    }
  }

  Value ParseValue() {
    SkipSpace();
    Value value;
    const char c = Peek();
    if (c == '\'' || c == '#') {
      value.kind = Value::kString;
      value.text = ParseString();
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      value.kind = Value::kInt;
      const size_t start = pos_++;
      while (std::isdigit(static_cast<unsigned char>(Peek()))) ++pos_;
      value.number = std::stoll(std::string(text_.substr(start, pos_ - start)));
    } else if (c == '[') {
      value.kind = Value::kSet;
      ++pos_;
      while (SkipSpace(), Peek() != ']') {
        value.items.push_back(Ident());
        SkipSpace();
        if (Peek() == ',') ++pos_;
      }
      ++pos_;
    } else if (c == '(') {
      value.kind = Value::kList;
      ++pos_;
      while (SkipSpace(), Peek() != ')') value.items.push_back(ParseString());
      ++pos_;
    } else {
      value.kind = Value::kIdent;
      value.text = Ident();
    }
    return value;
  }

  // Quoted pieces and #code characters, side by side: 'a'#13#10'b'.
  String ParseString() {
    String out;
    for (;;) {
      if (Peek() == '\'') {
        const size_t start = ++pos_;
        std::string piece;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(u"unterminated string");
          if (text_[pos_] == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              piece += '\'';
              pos_ += 2;
              continue;
            }
            break;
          }
          piece += text_[pos_++];
        }
        (void)start;
        ++pos_;
        out += Utf8ToString(piece);
      } else if (Peek() == '#') {
        const size_t start = ++pos_;
        while (std::isdigit(static_cast<unsigned char>(Peek()))) ++pos_;
        if (pos_ == start) Fail(u"character code expected after '#'");
        out += static_cast<char16_t>(std::stoul(std::string(text_.substr(start, pos_ - start))));
      } else {
        return out;
      }
    }
  }

  String Ident() {
    SkipSpace();
    const size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                   text_[pos_] == '_' || text_[pos_] == '.')) {
      ++pos_;
    }
    if (pos_ == start) Fail(u"name expected");
    return Utf8ToString(text_.substr(start, pos_ - start));
  }

  void Expect(char c) {
    SkipSpace();
    if (Peek() != c) Fail(Utf8ToString(std::string("'") + c + "' expected"));
    ++pos_;
  }

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Sets the properties of one form's components.
class Loader {
 public:
  Loader(TForm& form, const TFormClass& form_class, int design_ppi)
      : form_(form), class_(form_class), design_ppi_(design_ppi), ppi_(Screen->PixelsPerInch()) {}

  void Load(const Node& root) {
    form_.SetName(root.name);
    TFont font = form_.Font();
    int client_width = 0, client_height = 0;
    std::vector<std::function<void()>> fixups;  // names of components yet to come
    for (const auto& [name, value] : root.properties) {
      if (SetFont(font, name, value)) continue;
      if (name == u"Caption") {
        form_.SetCaption(String(value.text));
      } else if (name == u"ClientWidth") {
        client_width = Scaled(value);
      } else if (name == u"ClientHeight") {
        client_height = Scaled(value);
      } else if (name == u"Color") {
        form_.SetColor(ColorOf(value));
      } else if (name == u"Icon") {
        SetIcon(value.text);
      } else if (name == u"Menu") {
        fixups.push_back([this, &value] {
          auto* menu = dynamic_cast<TMainMenu*>(form_.FindComponent(value.text));
          if (!menu) Fail(u"Menu names no main menu");
          form_.SetMenu(menu);
        });
      } else if (name.starts_with(u"On")) {
        fixups.push_back([this, &name, &value] {
          if (name == u"OnCreate") {
            form_.OnCreate = Handler(value);
          } else if (name == u"OnPaint") {
            form_.OnPaint = Handler(value);
          } else {
            Fail(u"unknown event " + name);
          }
        });
      } else if (name == u"Position" || name == u"BorderStyle" || name == u"BorderIcons" ||
                 name == u"Left" || name == u"Top" || name == u"PixelsPerInch" ||
                 name == u"TextHeight") {
        // The windowing system places a new window; every window here has a
        // sizeable frame with all its boxes; the density was read first.
      } else {
        Fail(u"unknown property " + name + u" of " + root.name);
      }
    }
    form_.SetFont(font);
    for (const Node& child : root.children) Create(child, nullptr);
    for (auto& fixup : fixups) fixup();
    if (client_width || client_height) form_.SetClientSize(client_width, client_height);
    form_.UpdateTabOrder();
  }

 private:
  void Create(const Node& node, TMenuItem* parent_item) {
    TComponent* component = nullptr;
    const String& kind = node.class_name;
    if (kind == u"TMemo") {
      component = Place(new TMemo(&form_));
    } else if (kind == u"TLabel") {
      component = Place(new TLabel(&form_));
    } else if (kind == u"TMainMenu") {
      component = new TMainMenu(&form_);
    } else if (kind == u"TMenuItem") {
      auto* item = new TMenuItem(&form_);
      if (!parent_item) Fail(u"a menu item outside a menu: " + node.name);
      parent_item->Add(item);
      component = item;
    } else if (kind == u"TOpenDialog") {
      component = new TOpenDialog(&form_);
    } else if (kind == u"TSaveDialog") {
      component = new TSaveDialog(&form_);
    } else {
      Fail(u"unknown class " + kind);
    }
    component->SetName(node.name);
    Bind(node.name, component);
    for (const auto& [name, value] : node.properties) Set(*component, name, value);

    TMenuItem* items = nullptr;
    if (auto* menu = dynamic_cast<TMainMenu*>(component)) items = menu->Items;
    if (auto* item = dynamic_cast<TMenuItem*>(component)) items = item;
    for (const Node& child : node.children) {
      if (!items) Fail(node.name + u" cannot hold " + child.name);
      Create(child, items);
    }
  }

  TControl* Place(TControl* control) {
    control->SetParent(&form_);
    return control;
  }

  void Set(TComponent& component, const String& name, const Value& value) {
    if (auto* control = dynamic_cast<TControl*>(&component)) {
      if (name == u"Left") return control->SetLeft(Scaled(value));
      if (name == u"Top") return control->SetTop(Scaled(value));
      if (name == u"Width") return control->SetWidth(Scaled(value));
      if (name == u"Height") return control->SetHeight(Scaled(value));
      if (name == u"TabOrder") return control->SetTabOrder(static_cast<int>(value.number));
      if (name == u"ParentFont") return control->SetParentFont(value.text == u"True");
      TFont font = control->Font();
      if (SetFont(font, name, value)) return control->SetFont(font);
    }
    if (auto* memo = dynamic_cast<TMemo*>(&component)) {
      if (name == u"Lines.Strings") {
        String text;
        for (const String& line : value.items) text += line + u"\r\n";
        return memo->SetText(text);
      }
      if (name == u"ScrollBars") {
        static const std::pair<std::u16string_view, TScrollStyle> styles[] = {
            {u"ssNone", TScrollStyle::ssNone},
            {u"ssHorizontal", TScrollStyle::ssHorizontal},
            {u"ssVertical", TScrollStyle::ssVertical},
            {u"ssBoth", TScrollStyle::ssBoth}};
        for (const auto& [id, style] : styles) {
          if (value.text == id) return memo->SetScrollBars(style);
        }
      }
    }
    if (auto* label = dynamic_cast<TLabel*>(&component)) {
      if (name == u"Caption") return label->SetCaption(value.text);
    }
    if (auto* item = dynamic_cast<TMenuItem*>(&component)) {
      if (name == u"Caption") return item->SetCaption(value.text);
      if (name == u"OnClick") {
        item->OnClick = Handler(value);
        return;
      }
    }
    if (auto* dialog = dynamic_cast<TOpenDialog*>(&component)) {
      if (name == u"FileName") return dialog->SetFileName(value.text);
      if (name == u"Filter") return void(dialog->Filter = value.text);
      if (name == u"DefaultExt") return void(dialog->DefaultExt = value.text);
      if (name == u"Title") return void(dialog->Title = value.text);
      if (name == u"InitialDir") return void(dialog->InitialDir = value.text);
    }
    Fail(u"unknown property " + name + u" of " + component.Name());
  }

  bool SetFont(TFont& font, const String& name, const Value& value) {
    if (name == u"Font.Name") {
      font.Name = value.text;
    } else if (name == u"Font.Height") {
      font.Height = Scaled(value);
    } else if (name == u"Font.Color") {
      font.Color = ColorOf(value);
    } else if (name == u"Font.Style") {
      font.Bold = std::find(value.items.begin(), value.items.end(), u"fsBold") != value.items.end();
      font.Italic =
          std::find(value.items.begin(), value.items.end(), u"fsItalic") != value.items.end();
    } else if (name != u"Font.Charset") {  // one character set: Unicode
      return false;
    }
    return true;
  }

  static TColor ColorOf(const Value& value) {
    if (value.kind == Value::kInt) return static_cast<TColor>(value.number);
    if (value.text == u"clBtnFace") return clBtnFace;
    if (value.text == u"clWindowText") return clWindowText;
    if (value.text == u"clWindow") return clWindow;
    Fail(u"unknown colour " + value.text);
  }

  void SetIcon(const String& resource) {
    const auto data = FindResource(StringToUtf8(resource));
    if (!data) Fail(u"no icon resource " + resource);
    QPixmap pixmap;
    pixmap.loadFromData(reinterpret_cast<const uchar*>(data->data()), uint(data->size()));
    form_.Backend().window->setWindowIcon(QIcon(pixmap));
  }

  void Bind(const String& name, TComponent* component) {
    for (const TPublishedField& field : class_.fields) {
      if (field.name == name && !field.bind(form_, component)) {
        Fail(u"field " + name + u" has another class");
      }
    }
  }

  TNotifyEvent Handler(const Value& value) const {
    for (const TPublishedMethod& method : class_.methods) {
      if (method.name == value.text) return method.bind(form_);
    }
    Fail(u"unknown handler " + value.text);
  }

  int Scaled(const Value& value) const {
    if (value.kind != Value::kInt) Fail(u"a number expected");
    return MulDiv(static_cast<int>(value.number), ppi_, design_ppi_);
  }

  TForm& form_;
  const TFormClass& class_;
  int design_ppi_;
  int ppi_;
};

}  // namespace

void LoadForm(TForm& form, const TFormClass& form_class) {
  const auto text = FindResource(form_class.resource);
  if (!text) Fail(u"no resource " + Utf8ToString(form_class.resource));
  const Node root = Parser(*text).ParseDocument();
  int design_ppi = 96;
  for (const auto& [name, value] : root.properties) {
    if (name == u"PixelsPerInch" && value.number > 0) design_ppi = static_cast<int>(value.number);
  }
  Loader(form, form_class, design_ppi).Load(root);
}

}  // namespace classlib::detail

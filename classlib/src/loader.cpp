#include "loader.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "form_parser.h"
#include "toolkit.h"

namespace classlib::detail {
namespace {

// Sets the properties of one form's components.
class Loader {
 public:
  Loader(TForm& form, const TFormClass& form_class, int design_ppi)
      : form_(form), class_(form_class), design_ppi_(design_ppi), ppi_(Screen->PixelsPerInch()) {}

  void Load(const FormNode& root) {
    form_.SetName(root.name);
    TFont font = form_.Font();
    int client_width = 0, client_height = 0;
    std::vector<std::function<void()>> fixups;  // names of components yet to come
    for (const auto& [name, value] : root.properties) {
      if (SetFont(font, name, value)) continue;
      if (name == u"Caption") {
        form_.SetCaption(Text(value));
      } else if (name == u"ClientWidth") {
        client_width = Scaled(value);
      } else if (name == u"ClientHeight") {
        client_height = Scaled(value);
      } else if (name == u"Color") {
        form_.SetColor(ColorOf(value));
      } else if (name == u"Icon") {
        SetIcon(value);
      } else if (name == u"Menu") {
        fixups.push_back([this, &value] {
          auto* menu = dynamic_cast<TMainMenu*>(form_.FindComponent(Id(value)));
          if (!menu) FailAtLine(value.line, u"Menu names no main menu");
          form_.SetMenu(menu);
        });
      } else if (name.starts_with(u"On")) {
        fixups.push_back([this, &name, &value] {
          if (name == u"OnCreate") {
            form_.OnCreate = Handler(value);
          } else if (name == u"OnPaint") {
            form_.OnPaint = Handler(value);
          } else {
            FailAtLine(value.line, u"unknown event " + name);
          }
        });
      } else if (name == u"Position" || name == u"BorderStyle" || name == u"BorderIcons" ||
                 name == u"Left" || name == u"Top" || name == u"PixelsPerInch" ||
                 name == u"TextHeight") {
        // The windowing system places a new window; every window here has a
        // sizeable frame with all its boxes; the density was read first.
      } else {
        FailAtLine(value.line, u"unknown property " + name + u" of " + root.name);
      }
    }
    form_.SetFont(font);
    for (const FormNode& child : root.children) Create(child, nullptr);
    for (auto& fixup : fixups) fixup();
    for (auto& fixup : references_) fixup();
    if (client_width || client_height) form_.SetClientSize(client_width, client_height);
    form_.UpdateTabOrder();
  }

 private:
  void Create(const FormNode& node, TMenuItem* parent_item) {
    TComponent* component = nullptr;
    const String& kind = node.class_name;
    if (kind == u"TMemo") {
      component = Place(new TMemo(&form_));
    } else if (kind == u"TLabel") {
      component = Place(new TLabel(&form_));
    } else if (kind == u"TCsvGrid") {
      component = Place(new TCsvGrid(&form_));
    } else if (kind == u"TMainMenu") {
      component = new TMainMenu(&form_);
    } else if (kind == u"TMenuItem") {
      auto* item = new TMenuItem(&form_);
      if (!parent_item) FailAtLine(node.line, u"a menu item outside a menu: " + node.name);
      parent_item->Add(item);
      component = item;
    } else if (kind == u"TOpenDialog") {
      component = new TOpenDialog(&form_);
    } else if (kind == u"TSaveDialog") {
      component = new TSaveDialog(&form_);
    } else {
      FailAtLine(node.line, u"unknown class " + kind);
    }
    component->SetName(node.name);
    Bind(node, component);
    for (const auto& [name, value] : node.properties) Set(*component, name, value);

    TMenuItem* items = nullptr;
    if (auto* menu = dynamic_cast<TMainMenu*>(component)) items = menu->Items;
    if (auto* item = dynamic_cast<TMenuItem*>(component)) items = item;
    for (const FormNode& child : node.children) {
      if (!items) FailAtLine(child.line, node.name + u" cannot hold " + child.name);
      Create(child, items);
    }
  }

  TControl* Place(TControl* control) {
    // The parent must be set before the properties: SetTabOrder and SetParentFont pass over a
    // control that has none.
    control->SetParent(&form_);
    return control;
  }

  void Set(TComponent& component, const String& name, const FormValue& value) {
    if (auto* control = dynamic_cast<TControl*>(&component)) {
      if (name == u"Left") return control->SetLeft(Scaled(value));
      if (name == u"Top") return control->SetTop(Scaled(value));
      if (name == u"Width") return control->SetWidth(Scaled(value));
      if (name == u"Height") return control->SetHeight(Scaled(value));
      if (name == u"TabOrder") return control->SetTabOrder(Int(value));
      if (name == u"ParentFont") return control->SetParentFont(Id(value) == u"True");
      if (name == u"Visible") return control->SetVisible(Id(value) == u"True");
      TFont font = control->Font();
      if (SetFont(font, name, value)) return control->SetFont(font);
    }
    if (auto* memo = dynamic_cast<TMemo*>(&component)) {
      if (name == u"Lines.Strings") {
        String text;
        for (const String& line : Items(value, FormValue::kList)) text += line + u"\r\n";
        return memo->SetText(text);
      }
      if (name == u"OnChange") {
        memo->OnChange = Handler(value);
        return;
      }
      if (name == u"ScrollBars") {
        static const std::pair<std::u16string_view, TScrollStyle> styles[] = {
            {u"ssNone", TScrollStyle::ssNone},
            {u"ssHorizontal", TScrollStyle::ssHorizontal},
            {u"ssVertical", TScrollStyle::ssVertical},
            {u"ssBoth", TScrollStyle::ssBoth}};
        for (const auto& [id, style] : styles) {
          if (Id(value) == id) return memo->SetScrollBars(style);
        }
      }
    }
    if (auto* grid = dynamic_cast<TCsvGrid*>(&component)) {
      if (name == u"Memo") {
        // The pane may come later in the description.
        references_.push_back([this, grid, &value] {
          auto* memo = dynamic_cast<TMemo*>(form_.FindComponent(Id(value)));
          if (!memo) FailAtLine(value.line, u"Memo names no memo");
          grid->SetMemo(memo);
        });
        return;
      }
    }
    if (auto* label = dynamic_cast<TLabel*>(&component)) {
      if (name == u"Caption") return label->SetCaption(Text(value));
      if (name == u"FocusControl") {
        references_.push_back([this, label, &value] {
          auto* control = dynamic_cast<TControl*>(form_.FindComponent(Id(value)));
          if (!control) FailAtLine(value.line, u"FocusControl names no control");
          label->SetFocusControl(control);
        });
        return;
      }
    }
    if (auto* item = dynamic_cast<TMenuItem*>(&component)) {
      if (name == u"Caption") return item->SetCaption(Text(value));
      if (name == u"Checked") return item->SetChecked(Id(value) == u"True");
      if (name == u"RadioItem") return item->SetRadioItem(Id(value) == u"True");
      if (name == u"GroupIndex") return void(item->GroupIndex = Int(value));
      if (name == u"AutoCheck") return void(item->AutoCheck = Id(value) == u"True");
      if (name == u"Enabled") return item->SetEnabled(Id(value) == u"True");
      if (name == u"OnClick") {
        item->OnClick = Handler(value);
        return;
      }
    }
    if (auto* dialog = dynamic_cast<TOpenDialog*>(&component)) {
      if (name == u"FileName") return dialog->SetFileName(Text(value));
      if (name == u"Filter") return void(dialog->Filter = Text(value));
      if (name == u"DefaultExt") return void(dialog->DefaultExt = Text(value));
      if (name == u"Title") return void(dialog->Title = Text(value));
      if (name == u"InitialDir") return void(dialog->InitialDir = Text(value));
    }
    FailAtLine(value.line, u"unknown property " + name + u" of " + component.Name());
  }

  // Returns whether the name was a font property; on false the font is unchanged and the caller
  // tries its other names. Font.Charset is accepted without effect.
  bool SetFont(TFont& font, const String& name, const FormValue& value) {
    if (name == u"Font.Name") {
      font.Name = Text(value);
    } else if (name == u"Font.Height") {
      font.Height = Scaled(value);
    } else if (name == u"Font.Color") {
      font.Color = ColorOf(value);
    } else if (name == u"Font.Style") {
      const std::vector<String>& style = Items(value, FormValue::kSet);
      // The set gives the whole style, so a missing fsBold turns bold off.
      font.Bold = std::find(style.begin(), style.end(), u"fsBold") != style.end();
      font.Italic = std::find(style.begin(), style.end(), u"fsItalic") != style.end();
    } else if (name != u"Font.Charset") {  // one character set: Unicode
      return false;
    }
    return true;
  }

  static TColor ColorOf(const FormValue& value) {
    if (value.kind == FormValue::kInt) return static_cast<TColor>(value.number);
    // Called only for its check that the value is an identifier.
    Id(value);
    if (value.text == u"clBtnFace") return clBtnFace;
    if (value.text == u"clWindowText") return clWindowText;
    if (value.text == u"clWindow") return clWindow;
    FailAtLine(value.line, u"unknown colour " + value.text);
  }

  void SetIcon(const FormValue& value) {
    const String& resource = Text(value);
    const auto data = FindResource(StringToUtf8(resource));
    if (!data) FailAtLine(value.line, u"no icon resource " + resource);
    SetFormIcon(form_, StringToUtf8(resource), *data);
  }

  // A component without a field of its name is fine. When a field has the name, its bind must
  // accept the component, or loading fails.
  void Bind(const FormNode& node, TComponent* component) {
    for (const TPublishedField& field : class_.fields) {
      if (field.name == node.name && !field.bind(form_, component)) {
        FailAtLine(node.line, u"field " + node.name + u" has another class");
      }
    }
  }

  TNotifyEvent Handler(const FormValue& value) const {
    for (const TPublishedMethod& method : class_.methods) {
      if (method.name == Id(value)) return method.bind(form_);
    }
    FailAtLine(value.line, u"unknown handler " + value.text);
  }

  // Converts a length from the design density to the screen's. The 64-bit test comes first because
  // MulDiv casts to int unchecked. With a design at 96 and a screen at 120, 10 passes the test as
  // 12, and MulDiv returns (1200 + 48) / 96 = 13.
  int Scaled(const FormValue& value) const {
    const long long scaled = static_cast<long long>(Int(value)) * ppi_ / design_ppi_;
    if (scaled > INT_MAX || scaled < INT_MIN) FailAtLine(value.line, u"number out of range");
    return MulDiv(value.number, ppi_, design_ppi_);
  }

  // This and the next three check the kind before reading, as a value of another kind would
  // quietly give a default such as 0 or an empty list.
  static int Int(const FormValue& value) {
    if (value.kind != FormValue::kInt) FailAtLine(value.line, u"a number expected");
    return value.number;
  }
  static const String& Text(const FormValue& value) {
    if (value.kind != FormValue::kString) FailAtLine(value.line, u"a string expected");
    return value.text;
  }
  // Strings and identifiers share the text field, so only the kind tells the quoted 'True' from
  // the name True.
  static const String& Id(const FormValue& value) {
    if (value.kind != FormValue::kIdent) FailAtLine(value.line, u"a name expected");
    return value.text;
  }
  static const std::vector<String>& Items(const FormValue& value, FormValue::Kind kind) {
    if (value.kind != kind) {
      FailAtLine(value.line, kind == FormValue::kSet ? u"a set expected" : u"a list expected");
    }
    return value.items;
  }

  TForm& form_;
  const TFormClass& class_;
  int design_ppi_;
  int ppi_;
  std::vector<std::function<void()>> references_;  // to components yet to come
};

}  // namespace

void LoadForm(TForm& form, const TFormClass& form_class) {
  const auto text = FindResource(form_class.resource);
  if (!text)
    throw Exception(u"Form description " + Utf8ToString(form_class.resource) + u" missing");
  const FormNode root = ParseFormDescription(*text);
  // Read in a pass of its own, because sizes may be listed before PixelsPerInch. Without a
  // positive number 96 stands, which keeps the divisor in Scaled above zero; a value of another
  // kind has number 0 and is passed over.
  int design_ppi = 96;
  for (const auto& [name, value] : root.properties) {
    if (name == u"PixelsPerInch" && value.number > 0) design_ppi = static_cast<int>(value.number);
  }
  Loader(form, form_class, design_ppi).Load(root);
}

}  // namespace classlib::detail

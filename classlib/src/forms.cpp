// The toolkit-free part of forms and the application: resources, form
// classes, loading a form, and how exceptions reach the user.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "loader.h"
#include "toolkit.h"

namespace classlib {

// ---- Resources and form classes -------------------------------------------

namespace {

// A local static is built on first use, so registration works even from the static initialisers of
// other files.
std::map<std::string, std::string_view, std::less<>>& Resources() {
  static std::map<std::string, std::string_view, std::less<>> resources;
  return resources;
}

// Looked up by equality alone: where type names are not merged (Windows),
// a type's order against others may differ between its type_info objects.
std::vector<std::pair<std::type_index, const TFormClass*>>& FormClasses() {
  static std::vector<std::pair<std::type_index, const TFormClass*>> classes;
  return classes;
}

const TFormClass* FindFormClass(std::type_index type) {
  for (const auto& [registered, form_class] : FormClasses()) {
    if (registered == type) return form_class;
  }
  return nullptr;
}

}  // namespace

// The name is copied but the data is kept as a view, so its bytes must outlive the registry. A
// second registration of a name replaces the first.
void RegisterResource(std::string_view name, std::string_view data) {
  Resources()[std::string(name)] = data;
}

std::optional<std::string_view> FindResource(std::string_view name) {
  const auto it = Resources().find(name);
  if (it == Resources().end()) return std::nullopt;
  return it->second;
}

// Drops an earlier entry for the type, then stores the address of form_class, which must therefore
// stay alive.
void RegisterFormClass(std::type_index type, const TFormClass& form_class) {
  std::erase_if(FormClasses(), [type](const auto& entry) { return entry.first == type; });
  FormClasses().emplace_back(type, &form_class);
}

// Rounds to the nearest integer, halves away from zero: 5 * 3 / 2 gives (15 + 1) / 2 = 8, and -5 *
// 3 / 2 gives -8. Expects den above zero. The product is 64-bit, but the result is cast to int
// unchecked.
int MulDiv(int value, int num, int den) {
  const long long product = static_cast<long long>(value) * num;
  const long long half = den / 2;
  return static_cast<int>(product >= 0 ? (product + half) / den : (product - half) / den);
}

// ---- TForm --------------------------------------------------------------------

void TForm::AfterConstruction() {
  // typeid gives the derived form's class only once its constructor has begun, so this lookup
  // cannot move into TForm's constructor.
  const TFormClass* form_class = FindFormClass(typeid(*this));
  if (!form_class) throw EInvalidOperation(u"The form class is not registered");
  detail::LoadForm(*this, *form_class);
  // Must follow LoadForm, which is what binds OnCreate from the description.
  if (OnCreate) OnCreate(this);
}

void TForm::Paint() {
  detail::Dispatch(this, [this] {
    if (OnPaint) OnPaint(this);
  });
}

// Chains the controls placed directly on the form, leaving out negative tab orders. The stable
// sort keeps controls of equal order in component order.
void TForm::UpdateTabOrder() {
  std::vector<TControl*> chain;
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(Components(i));
    if (control && control->Parent() == this && control->TabOrder() >= 0) chain.push_back(control);
  }
  std::stable_sort(chain.begin(), chain.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  detail::SetTabChain(*this, chain);
}

// ---- Dialogs ------------------------------------------------------------------

bool TOpenDialog::Execute() {
  return detail::PresentFileDialog(*this);
}

bool TCheckListDialog::Execute() {
  Checked.resize(Rows.size(), false);
  std::vector<bool> marks = Checked;
  if (!detail::PresentCheckListDialog(*this, marks)) return false;
  marks.resize(Rows.size(), false);
  Checked = std::move(marks);
  return true;
}

// ---- TApplication -------------------------------------------------------------

std::function<void()> InitProc;

// The first form created becomes the main form; after that one is destroyed, the next created
// takes its place.
void TApplication::FormCreated(TForm* form, std::function<void()> reset_reference) {
  if (!main_form_) main_form_ = form;
  created_.push_back({form, std::move(reset_reference)});
}

void TApplication::FormDestroyed(TForm* form) {
  if (main_form_ == form) main_form_ = nullptr;
  // reset_reference runs while created_ is being filtered, so it must not create or destroy forms.
  std::erase_if(created_, [form](Created& c) {
    if (c.form != form) return false;
    c.reset_reference();
    return true;
  });
}

// Call it only from within a catch block: the bare throw rethrows the exception in flight, and
// with none it ends the program. EAbort is swallowed without a message.
void TApplication::HandleException(TObject*) {
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    ShowException(e);
  } catch (const std::bad_alloc&) {
    ShowException(EOutOfMemory());
  } catch (...) {
    ShowException(Exception(u""));
  }
}

void TApplication::ShowException(const Exception& e) {
  detail::PresentMessageBox(title_, Translate(e.Message()));
}

TModalResult TApplication::MessageDlg(std::u16string_view text, TMsgDlgType type,
                                      TMsgDlgButtons buttons) {
  return detail::PresentMessageDlg(title_, Translate(text), type, buttons);
}

bool TForm::CloseQuery() {
  bool can_close = true;
  if (OnCloseQuery) {
    try {
      OnCloseQuery(this, can_close);
    } catch (...) {
      Application->HandleException(this);
      // A handler that throws counts as a refusal, so the form stays open after the error is
      // shown.
      can_close = false;
    }
  }
  return can_close;
}

namespace {
TApplication the_application;
TScreen the_screen;
}  // namespace

TApplication* Application = &the_application;
TScreen* Screen = &the_screen;

}  // namespace classlib

// Forms, the application object, and the data linked into the program.
#pragma once

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <typeindex>
#include <vector>

#include "classlib/controls.h"
#include "classlib/dialogs.h"
#include "classlib/grids.h"
#include "classlib/menus.h"

namespace classlib {

// ---- Resources: named data linked into the program --------------------------

void RegisterResource(std::string_view name, std::string_view data);
std::optional<std::string_view> FindResource(std::string_view name);

struct TResourceRegistration {
  TResourceRegistration(std::string_view name, std::string_view data) {
    RegisterResource(name, data);
  }
};

// ---- Form classes -------------------------------------------------------------

class TForm;

// What a form's description may name: its fields and its event handlers.
struct TPublishedField {
  String name;
  std::function<bool(TForm&, TComponent*)> bind;  // false: wrong kind of component
};
struct TPublishedMethod {
  String name;
  std::function<TNotifyEvent(TForm&)> bind;
};
struct TFormClass {
  std::string_view resource;  // the name of the form description resource
  std::vector<TPublishedField> fields;
  std::vector<TPublishedMethod> methods;
};

template <class F>
struct TPublished {
  template <class C>
  static TPublishedField Field(std::u16string_view name, C* F::*member) {
    return {String(name), [member](TForm& form, TComponent* component) {
              C* typed = dynamic_cast<C*>(component);
              if (typed) static_cast<F&>(form).*member = typed;
              return typed != nullptr;
            }};
  }
  static TPublishedMethod Method(std::u16string_view name, void (F::*method)(TObject*)) {
    return {String(name), [method](TForm& form) -> TNotifyEvent {
              F* self = &static_cast<F&>(form);
              return [self, method](TObject* sender) { (self->*method)(sender); };
            }};
  }
};

void RegisterFormClass(std::type_index type, const TFormClass& form_class);

template <class F>
class TRegisterFormClass {
 public:
  explicit TRegisterFormClass(TFormClass form_class) : class_(std::move(form_class)) {
    RegisterFormClass(typeid(F), class_);
  }

 private:
  TFormClass class_;
};

// ---- Forms --------------------------------------------------------------------

namespace detail {
struct FormBackend;
class ClientArea;
}  // namespace detail

// A top-level window built from its description (see TFormClass). The
// description's sizes are scaled from its PixelsPerInch to the screen's.
// Every resize, larger or smaller, repaints the whole client area.
class TForm : public TComponent {
 public:
  explicit TForm(TComponent* Owner);
  ~TForm() override;

  // Loads the description, binds the fields and handlers, raises OnCreate.
  // Run by TApplication::CreateForm once the constructor has returned.
  void AfterConstruction();

  const String& Caption() const { return caption_; }
  void SetCaption(std::u16string_view caption);

  // The outer size: frame, title bar and menu bar included.
  int Width() const;
  int Height() const;
  void SetWidth(int value);
  void SetHeight(int value);
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int width, int height);

  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);

  TNotifyEvent OnCreate;
  TNotifyEvent OnPaint;
  // Asked before the form closes (Close, the close box): clearing CanClose
  // keeps it open.
  std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
  // Whether the form may close now, as OnCloseQuery says; an exception
  // from it is reported and keeps the form open.
  bool CloseQuery();

  // Files dropped onto the form from a file manager, as paths. Only while a
  // handler is set does the form take such drops.
  using TDropFilesEvent = std::function<void(TObject* Sender, const std::vector<String>& Files)>;
  void SetOnDropFiles(TDropFilesEvent handler);
  const TDropFilesEvent& OnDropFiles() const { return on_drop_files_; }

  void Show();
  void Close();
  bool Visible() const;
  // Marks the whole client area for repainting.
  void Invalidate();
  // Orders the Tab key's path through the controls by their TabOrder.
  void UpdateTabOrder();

  detail::FormBackend& Backend() const { return *backend_; }

 private:
  friend class TControl;
  friend struct detail::FormBackend;
  friend class detail::ClientArea;
  void Paint();

  std::unique_ptr<detail::FormBackend> backend_;
  String caption_;
  TFont font_;
  TColor color_ = clBtnFace;
  TMainMenu* menu_ = nullptr;
  TDropFilesEvent on_drop_files_;
};

// ---- The application ------------------------------------------------------

// Called once by TApplication::Initialize when set: the place for start-up
// work of the program's units.
extern std::function<void()> InitProc;

// Why no window can be shown here, as a line for the console ("cannot open a
// display (DISPLAY is not set)"); empty where windows can be shown.
String WindowSystemProblem();

// A message box's icon, its buttons, and the button that closed it.
enum class TMsgDlgType { mtError, mtInformation, mtConfirmation };
enum class TMsgDlgButtons { mbOK, mbYesNoCancel };
enum class TModalResult { mrOk, mrYes, mrNo, mrCancel };

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Brings up the toolkit, then runs InitProc.
  void Initialize();

  // The main window owns its task-bar button (always so on this toolkit).
  bool MainFormOnTaskBar = false;

  // Creates a form owned by the application. `reference` points at the new
  // form before its construction runs and is reset to null if construction
  // fails. The first form created becomes the main form.
  template <class F>
  void CreateForm(F*& reference);

  TForm* MainForm() const { return main_form_; }

  // Shows the main form and dispatches events until Terminate, which closing
  // the main form calls. An exception escaping an event handler is reported
  // by HandleException and the loop goes on.
  void Run();
  void Terminate();
  // Dispatches the events that are waiting, then returns.
  void ProcessMessages();

  // Reports the exception being handled: EAbort silently, an Exception by
  // ShowException, anything else as an Exception with an empty message.
  void HandleException(TObject* Sender);
  // The standard error box: error icon, Title as caption, the message.
  void ShowException(const Exception& e);
  // A modal message box with Title as caption; closing it otherwise than by
  // a button answers Cancel (OK where that is the only button).
  TModalResult MessageDlg(std::u16string_view text, TMsgDlgType type, TMsgDlgButtons buttons);

  // Defaults to the executable's file name without its extension.
  const String& Title() const { return title_; }
  void SetTitle(std::u16string_view title) { title_ = title; }

  // Destroys the forms, resetting the variables CreateForm filled. The
  // program's entry point calls it on its way out: at exit the toolkit has
  // already torn down objects that the forms' windows still refer to.
  void DestroyForms();

 private:
  void FormCreated(TForm* form, std::function<void()> reset_reference);
  void FormDestroyed(TForm* form);
  friend class TForm;

  struct Toolkit;
  std::unique_ptr<Toolkit> toolkit_;  // destroyed after every form it owns
  TForm* main_form_ = nullptr;
  struct Created {
    TForm* form;
    std::function<void()> reset_reference;
  };
  std::vector<Created> created_;
  String title_;
  bool running_ = false;
  bool quit_requested_ = false;
};

extern TApplication* Application;

template <class F>
void TApplication::CreateForm(F*& reference) {
  static_assert(alignof(F) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  // Allocated first so that `reference` holds the form while it builds:
  // handlers that run during construction reach it through the reference.
  void* memory = ::operator new(sizeof(F));
  reference = static_cast<F*>(memory);
  F* form = nullptr;
  try {
    form = ::new (memory) F(this);
  } catch (...) {
    reference = nullptr;
    ::operator delete(memory);
    throw;
  }
  try {
    form->AfterConstruction();
  } catch (...) {
    reference = nullptr;
    delete form;
    throw;
  }
  FormCreated(form, [&reference, form] {
    if (reference == form) reference = nullptr;
  });
}

// ---- Screen and cursor --------------------------------------------------------

class TScreen {
 public:
  // The density the display reports, in pixels per inch.
  int PixelsPerInch() const;
};
extern TScreen* Screen;

// Shows the wait cursor while it lives; its end repaints the visible windows
// first, so that the wait lasts until what the work changed is on screen.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Scales a designed size by num/den, rounding half away from zero.
int MulDiv(int value, int num, int den);

}  // namespace classlib

// What a memo's window gives screen readers (WM_GETOBJECT): its client as a
// text named by its label, whose value is the text (or its first megabyte's
// rows), and its caret, where the caret is shown. What a text needs no more
// than any window (parent, navigation, hit tests) is the standard client
// object's.
#include <algorithm>
#include <new>

#include "win32_backend.h"
// After windows.h, which they need.
#include <oleacc.h>

namespace classlib::detail {

// The interface's identifier is __uuidof(IAccessible): mingw-w64's import
// library for oleacc gives IID_IAccessible as a function, not the GUID.
class MemoAccessible final : public IAccessible, public IOleWindow {
 public:
  MemoAccessible(MemoWindow& view, LONG part) : view_(&view), window_(view.window), part_(part) {
    if (FAILED(CreateStdAccessibleObject(window_, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&standard_)))) {
      standard_ = nullptr;
    }
  }
  MemoAccessible(const MemoAccessible&) = delete;
  MemoAccessible& operator=(const MemoAccessible&) = delete;

  // The window has gone: what a tool still holds answers that it has.
  void Disconnect() {
    view_ = nullptr;
    if (standard_) standard_->Release();
    standard_ = nullptr;
  }

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, __uuidof(IAccessible))) {
      *out = static_cast<IAccessible*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow)) {
      *out = static_cast<IOleWindow*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      Disconnect();
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  // ---- IOleWindow: WindowFromAccessibleObject ----
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = window_;
    return view_ ? S_OK : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // ---- IDispatch: the standard object's ----
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return standard_ ? standard_->GetTypeInfoCount(count) : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return standard_ ? standard_->GetTypeInfo(index, locale, info) : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return standard_ ? standard_->GetIDsOfNames(iid, names, count, locale, ids) : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* bad_argument) override {
    return standard_
               ? standard_->Invoke(id, iid, locale, flags, params, result, exception, bad_argument)
               : E_NOTIMPL;
  }

  // ---- IAccessible: what makes it a text ----
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (const HRESULT hr = Check(child); hr != S_OK) return hr;
    role->vt = VT_I4;
    role->lVal = part_ == OBJID_CARET ? ROLE_SYSTEM_CARET : ROLE_SYSTEM_TEXT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (const HRESULT hr = Check(child); hr != S_OK) return hr;
    if (part_ == OBJID_CARET || view_->accessible_name.empty()) return S_FALSE;
    return Bstr(view_->accessible_name, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (const HRESULT hr = Check(child); hr != S_OK) return hr;
    if (part_ == OBJID_CARET) return S_FALSE;
    try {
      return Bstr(Utf8ToString(view_->Model().ValueText()), value);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (const HRESULT hr = Check(child); hr != S_OK) return hr;
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    const bool focused = GetFocus() == window_;
    LONG flags = 0;
    if (part_ == OBJID_CARET) {
      if (!focused) flags |= STATE_SYSTEM_INVISIBLE;
    } else {
      flags |= (style & WS_DISABLED) ? STATE_SYSTEM_UNAVAILABLE : STATE_SYSTEM_FOCUSABLE;
      if (focused) flags |= STATE_SYSTEM_FOCUSED;
      if (!IsWindowVisible(window_)) flags |= STATE_SYSTEM_INVISIBLE;
    }
    state->vt = VT_I4;
    state->lVal = flags;
    return S_OK;
  }
  // In screen coordinates: the client area, or the caret's box.
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    if (const HRESULT hr = Check(child); hr != S_OK) return hr;
    RECT box{};
    if (part_ == OBJID_CARET) {
      box = view_->CaretBox();
    } else {
      GetClientRect(window_, &box);
    }
    MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&box), 2);
    *left = box.left;
    *top = box.top;
    *width = box.right - box.left;
    *height = box.bottom - box.top;
    return S_OK;
  }
  // The label names no key: its caption is shown as it is.
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    if (!shortcut) return E_POINTER;
    *shortcut = nullptr;
    const HRESULT hr = Check(child);
    return hr == S_OK ? S_FALSE : hr;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return view_ ? S_OK : RPC_E_DISCONNECTED;
  }

  // ---- IAccessible: the standard client's ----
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return Standard() ? standard_->get_accParent(parent) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return Standard() ? standard_->get_accChild(child, out) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    return Standard() ? standard_->get_accDescription(child, text) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override {
    return Standard() ? standard_->get_accHelp(child, text) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return Standard() ? standard_->get_accHelpTopic(file, child, topic) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    return Standard() ? standard_->get_accFocus(focus) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return Standard() ? standard_->get_accSelection(selection) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return Standard() ? standard_->get_accDefaultAction(child, action) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return Standard() ? standard_->accSelect(flags, child) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return Standard() ? standard_->accNavigate(direction, start, end) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    return Standard() ? standard_->accHitTest(x, y, child) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return Standard() ? standard_->accDoDefaultAction(child) : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~MemoAccessible() = default;

  // Only the object itself has properties (it has no children).
  HRESULT Check(VARIANT child) const {
    if (!view_) return RPC_E_DISCONNECTED;
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF ? S_OK : E_INVALIDARG;
  }
  bool Standard() const { return view_ && standard_; }
  static HRESULT Bstr(const String& text, BSTR* out) {
    *out = SysAllocStringLen(W(text), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  LONG refs_ = 1;
  MemoWindow* view_;
  HWND window_;
  LONG part_;  // OBJID_CLIENT or OBJID_CARET
  IAccessible* standard_ = nullptr;
};

LRESULT MemoWindow::AccessibleObject(WPARAM wparam, LONG part) {
  // Handing an object over needs COM on this thread; a program with no
  // screen reader never starts it.
  static thread_local const bool com = [] {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;  // or COM runs here already
  }();
  if (!com) return 0;
  MemoAccessible*& object = part == OBJID_CARET ? accessible_caret_ : accessible_client_;
  if (!object) object = new (std::nothrow) MemoAccessible(*this, part);
  if (!object) return 0;
  return LresultFromObject(__uuidof(IAccessible), wparam, static_cast<IAccessible*>(object));
}

void MemoWindow::DisconnectAccessible() noexcept {
  for (MemoAccessible** object : {&accessible_client_, &accessible_caret_}) {
    if (!*object) continue;
    (*object)->Disconnect();
    (*object)->Release();
    *object = nullptr;
  }
}

}  // namespace classlib::detail

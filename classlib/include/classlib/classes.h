// Components, ownership by name, events and line lists.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/system.h"

namespace classlib {

class TObject {
 public:
  virtual ~TObject() = default;
};

// Every event handler takes the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// What Notification tells of another component.
enum class TOperation { opInsert, opRemove };

// A named object with an owner. The owner destroys what it owns, last created
// first; a component destroyed earlier leaves its owner's list.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const String& Name() const { return name_; }
  void SetName(String name) { name_ = std::move(name); }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
  TComponent* FindComponent(std::u16string_view name) const;

  // A component that refers to this one asks to hear of its end: whichever
  // of the two is destroyed first, the other's Notification is told
  // opRemove, so that neither keeps a pointer to it.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  void DestroyComponents();
  // `component`, which this one asked to hear of, is going: only its
  // address may be used.
  virtual void Notification(TComponent*, TOperation) {}

 private:
  TComponent* owner_;
  String name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
};

// How a file's bytes become text and back.
class TEncoding {
 public:
  virtual ~TEncoding() = default;

  // Strict UTF-8: ill-formed input decodes to empty text. Preamble EF BB BF.
  static const TEncoding& UTF8();
  // The system's legacy character set (the locale's, here). Where that is
  // UTF-8 it is UTF8(); otherwise it has no preamble and unmappable
  // characters become '?'.
  static const TEncoding& Default();

  virtual std::string_view Preamble() const = 0;
  virtual String GetString(std::string_view bytes) const = 0;
  virtual std::string GetBytes(std::u16string_view text) const = 0;
};

// An ordered list of lines kept as one text in which every line ends with
// CR LF; the lines are the pieces between those pairs.
class TStrings {
 public:
  virtual ~TStrings() = default;

  virtual int Count() const = 0;
  // The line at a 0-based index; throws EInvalidOperation outside 0..Count-1.
  virtual String operator[](int index) const = 0;
  // Appends `line` and CR LF at the end of the text. A line holding CR LF
  // makes more than one line; a text not ending in a line break gets one
  // first. Constant time per line. The UTF-8 form takes well-formed UTF-8.
  virtual void Add(std::u16string_view line) = 0;
  virtual void AddUtf8(std::string_view line) = 0;
  virtual void Clear() = 0;

  // The whole text, exactly as it was set, added or edited; in UTF-16 (made
  // when asked for) or as it is kept, in UTF-8.
  virtual const String& Text() const = 0;
  virtual std::string_view TextUtf8() const = 0;
  // Replaces the whole text, making every line break CR LF first.
  void SetText(std::u16string_view text);

  // Replaces the text by a file's: its preamble, when the file begins with
  // the encoding's, is skipped. Throws EFOpenError.
  void LoadFromFile(const String& file_name, const TEncoding& encoding = TEncoding::Default());
  // Writes the encoding's preamble and the encoded text to a new or emptied
  // file. Throws EFCreateError or EWriteError.
  void SaveToFile(const String& file_name, const TEncoding& encoding = TEncoding::Default()) const;

 protected:
  virtual void SetTextExactly(std::u16string_view text) = 0;
};

// A CR LF pair stays; any other CR or LF becomes CR LF.
String AdjustLineBreaks(std::u16string_view text);

}  // namespace classlib

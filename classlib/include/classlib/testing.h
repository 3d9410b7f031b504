// Seams for tests: answer dialogs and message boxes without showing them,
// drive the event loop, and look at what the toolkit shows.
#pragma once

#include <functional>
#include <vector>

#include "classlib/forms.h"

namespace classlib::testing {

struct MessageBoxRecord {
  String caption;
  String text;
  bool error_icon = false;
};

// While set, message boxes go to `handler` instead of the screen.
void InterceptMessageBoxes(std::function<void(const MessageBoxRecord&)> handler);
// While set, Execute() asks `handler`, which may set FileName; its answer is
// Execute's.
void InterceptFileDialogs(std::function<bool(TOpenDialog&)> handler);

// Runs `action` from the event loop, after the events already waiting.
void Post(std::function<void()> action);
// A user's click: dispatched by the event loop, so that an exception goes to
// the application's handling, not to the caller.
void PostClick(TMenuItem* item);

// What the widgets hold and show.
String WidgetText(const TControl& control);  // a pane's paragraphs joined by '\n'
struct Rect {
  int left, top, width, height;
};
Rect WidgetBounds(const TControl& control);
int WidgetFontPixelSize(const TControl& control);
String WidgetFontFamily(const TControl& control);
// The menu bar as shown: one entry per item, depth-first, each prefixed by
// two spaces per level; a separator shows as "-".
std::vector<String> MenuBarEntries(const TForm& form);
String WindowTitle(const TForm& form);

}  // namespace classlib::testing

// Builds a form from its description.
#pragma once

#include "classlib/forms.h"

namespace classlib::detail {

// Reads the description resource of `form_class`, creates the components it
// lists (owned by `form`), sets their properties scaled from the
// description's PixelsPerInch to the screen's, and binds the form's fields
// and handlers by name. Throws Exception on a malformed description.
//
// The description is text, UTF-8:
//   object Form1: TForm1
//     Caption = 'text'          strings in single quotes, '' for a quote
//     ClientWidth = 979         integers
//     Color = clBtnFace         identifiers: constants, components, handlers
//     BorderIcons = [a, b]      sets
//     Lines.Strings = ('a' 'b') lists of strings
//     object Memo1: TMemo ... end
//   end
void LoadForm(TForm& form, const TFormClass& form_class);

}  // namespace classlib::detail

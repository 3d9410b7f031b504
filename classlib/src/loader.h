// Builds a form from its description.
#pragma once

#include "classlib/forms.h"

namespace classlib::detail {

// Reads the description resource of `form_class`, creates the components it
// lists (owned by `form`), sets their properties scaled from the
// description's PixelsPerInch to the screen's, and binds the form's fields
// and handlers by name. Throws Exception on a malformed description, naming
// its line (see form_parser.h for the text's form).
void LoadForm(TForm& form, const TFormClass& form_class);

}  // namespace classlib::detail

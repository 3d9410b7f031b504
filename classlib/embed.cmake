# Writes OUT, a C++ source that registers the bytes of IN as resource NAME.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
math(EXPR size "${hex_length} / 2")
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.
#include \"classlib/forms.h\"

namespace {
const unsigned char kData[${size} + 1] = {
${bytes}0};
const classlib::TResourceRegistration kRegistration(
    \"${NAME}\", std::string_view(reinterpret_cast<const char*>(kData), ${size}));
}  // namespace
")

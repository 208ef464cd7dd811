#pragma once
// Reading JSON text from clients. Answers write each byte of a name that is
// not UTF-8 as a lone surrogate escape \udc80..\udcff (json_text.h), the form
// Python gives such names; a client that sends the escape back means that
// byte, so a path answered can be looked up. JSON parsers refuse lone
// surrogates: here they are taken back to their bytes.

#include <string_view>

#include "quarno/common/json_text.h"

namespace quarno {

// Json::parse of `text` (throws its parse_error), with every lone
// \udc80..\udcff in a string or a key read as the byte it stands for.
// `callback` as for Json::parse.
Json parse_json_text(std::string_view text, const Json::parser_callback_t& callback = nullptr);

}  // namespace quarno

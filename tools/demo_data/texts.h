// The demo's text files, written here in UTF-8 and stored in code page 932 by the generator.
#pragma once

namespace demo {

extern const char* const StartScript;  // "_start.txt"
extern const char* const IvTables;     // "iv.txt"
extern const char* const ConfigXml;    // "config.xml"

} // namespace demo

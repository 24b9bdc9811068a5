// The parser of the script grammar, driven by Compile.
#pragma once

namespace TextScript {
class ScriptStateGroup;
}

// Parses the group's whole text, appending one node per line to its list. Returns 0; every
// error is thrown.
int yyparse(TextScript::ScriptStateGroup* group);

// The parser's error exit: writes "name(-1): message" to the debugger output and throws an
// ExceptionHandle of type 0 with the group's name and line. The message is narrow Shift-JIS.
[[noreturn]] void yyerror(const char* message);

// The group being compiled, for yyerror.
extern TextScript::ScriptStateGroup* CompilingScriptGroup;

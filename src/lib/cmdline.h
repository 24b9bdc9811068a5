// Splits a command line into arguments one at a time and reads "@file" response files in
// place of the argument that names them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class CmdLine {
public:
    // The caller keeps commandLine alive while the object reads it.
    explicit CmdLine(const char16_t* commandLine);
    ~CmdLine();
    CmdLine(const CmdLine&) = delete;
    CmdLine& operator=(const CmdLine&) = delete;

    // The next argument, valid until the next call; null when there are no more. A response file
    // that cannot be opened is reported in a box and ends the process with exit code 1.
    const char16_t* Next();

private:
    const char16_t* CmdLineReadToken();

    std::u16string m_token;  // grows with the argument: paths of any length come through whole
    const char16_t* m_position;
    int m_mode;  // 0 done, 1 reading the command line, 2 reading a response file
    FILE* m_file;
};

// The next argument of a response file (code page 932, CR LF or LF line ends) into token; its
// text, or null at the end of the file.
const char16_t* CmdLineReadFileToken(std::u16string& token, FILE* file);

// Wide printf into a buffer of capacity units, cut to fit.
void FormatToBuffer(char16_t* buffer, size_t capacity, const char16_t* format, ...);

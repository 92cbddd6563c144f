// Code-page conversion between the host's narrow text (GB18030), UTF-8 and UTF-16.
#pragma once

#include <cstddef>
#include <string>

namespace vyx::kernel {

enum class Encoding { Mbcs, Utf8, Utf16 };

// Converts `bytes` bytes of `in` from one encoding to another into `out`. Strict mode fails on
// the first invalid sequence; lenient mode writes '?' for it and goes on. Answers success.
bool convert_text(Encoding from, Encoding to, const void* in, size_t bytes, std::string& out,
                  bool lenient);

std::string utf16_to_mbcs_lenient(const char16_t* text, size_t units);
std::u16string mbcs_to_utf16_lenient(const char* text, size_t length);
std::string mbcs_to_utf8_lenient(const char* text, size_t length);

}  // namespace vyx::kernel

// UTF-8 and Unicode text helpers used across the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zavc::text {

bool is_valid_utf8(std::string_view s);

// The longest prefix of at most max_bytes that ends on a character boundary.
// Assumes valid UTF-8; a broken sequence at the cut is dropped whole.
std::string_view cut_utf8(std::string_view s, std::size_t max_bytes);

// Decodes leniently: each invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8.
std::size_t count_chars(std::string_view s);

// The Russian word form a count takes: one ("1 участник", also 21, 101),
// few ("2 участника", 2–4 and 22–24 but not 12–14) or many ("5 участников",
// 0, 11–14).
std::string_view plural(std::uint64_t n, std::string_view one, std::string_view few, std::string_view many);

// The one way the program writes an amount of data: "1023 Б", "1 КБ" (whole
// kilobytes, cut), "1,5 МБ", "5120,0 ГБ". Multiples of 1024; megabytes and
// gigabytes keep one decimal, rounded from the binary value (ties to even),
// so 2^30 − 1 bytes is still "1024,0 МБ".
std::string format_size(std::uint64_t bytes);

// Unicode White_Space trimming on both ends.
std::string_view trim(std::string_view s);
std::string_view trim_ascii(std::string_view s);

// Full Unicode lower-casing (ß stays ß, İ becomes i̇), locale independent.
std::string to_lower(std::string_view s);
std::string ascii_lower(std::string_view s);

bool is_white_space(char32_t c);

// A Unicode format character (general category Cf): zero-width spaces and
// joiners, the byte-order mark, bidirectional marks, embeddings, overrides
// and isolates, tags. Invisible, yet they change what a text compares equal
// to or how it is shown.
bool is_format_char(char32_t c);

// The line and paragraph separators (U+2028, U+2029): white space that
// windows show as a line break, so a one-line text or a name keeps none.
bool is_line_separator(char32_t c);

// Peer text for a terminal: control characters (C0, DEL, C1), the line and
// paragraph separators and the bidirectional overrides are removed so a peer
// cannot move the cursor, break the line, recolour the screen or reorder
// what the user reads. Tabs become spaces.
std::string sanitize_for_terminal(std::string_view s);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Decodes one code point at s[i]; returns the code point and advances i;
// U+FFFD and one byte for an invalid sequence.
char32_t decode_one(std::string_view s, std::size_t& i);

}  // namespace zavc::text

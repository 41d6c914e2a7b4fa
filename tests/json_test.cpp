// SPDX-License-Identifier: GPL-3.0-or-later
// JSON strings of the command line: escapes, and well-formed UTF-8 passed
// through while anything else is replaced, so that the document parses.
#include <gtest/gtest.h>

#include <string>

#include "cli/json.h"

namespace {

// Runs a table of raw strings through cli::JsonString and cli::AppendJsonString and compares both
// with the same expected literal, quotes included. The two must agree for every row.
struct Case {
    const char* what;
    std::string in;
    std::string out;
};

TEST(JsonString, EscapesAndKeepsOnlyWellFormedUtf8) {
    // U+FFFD in UTF-8, the replacement for bytes that are not well formed. The rows expect one for
    // each bad byte: the cut-off E2 82 gives two, the encoded surrogate ED A0 80 three.
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"empty", "", "\"\""},
        {"plain", "Stefan Vogel", "\"Stefan Vogel\""},
        {"quote, backslash, controls", "a\"b\\c\x01\x1F\x7F", "\"a\\\"b\\\\c\\u0001\\u001f\\u007f\""},
        {"two, three and four bytes", "Дмитрий € \xF0\x9F\x98\x80", "\"Дмитрий € \xF0\x9F\x98\x80\""},
        {"escape beside non-ASCII", "ä\"ö\r", "\"ä\\\"ö\\u000d\""},
        {"lone lead byte", "a\xC3(", "\"a" + fffd + "(\""},
        {"lone continuation byte", "\x80z", "\"" + fffd + "z\""},
        {"cut off at the end", "ab\xE2\x82", "\"ab" + fffd + fffd + "\""},
        {"overlong", "\xC0\xAF", "\"" + fffd + fffd + "\""},
        {"surrogate", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
        {"bad byte after a quote", "\"\xFF", "\"\\\"" + fffd + "\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::JsonString(c.in), c.out) << c.what;
        // Starting from "[" shows that the text already in the string is kept.
        std::string out = "[";
        cli::AppendJsonString(out, c.in);
        EXPECT_EQ(out, "[" + c.out) << c.what;
    }
}

}  // namespace

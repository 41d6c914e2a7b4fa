// SPDX-License-Identifier: GPL-3.0-or-later
// Character sets of messages: finding the CHRS kludge, naming the
// converter, decoding to UTF-8 without ever failing.
#include <gtest/gtest.h>

#include <string>

#include "squish/charset.h"

namespace {

std::string find(const std::string& ctl) {
    return squish::FindCharsetKludge(reinterpret_cast<const std::uint8_t*>(ctl.data()), ctl.size());
}

std::string decodeWith(const std::string& iconvName, const std::string& bytes) {
    squish::TextDecoder d(iconvName);
    return d.decode(bytes);
}

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(CharsetKludge, FoundInEveryLayoutOfControlInformation) {
    struct Case {
        const char* what;
        std::string ctl;
        std::string charset;
    };
    const Case cases[] = {
        {"alone", std::string("\x01" "CHRS: CP866 2"), "CP866"},
        {"between kludges, no separators",
         std::string("\x01MSGID: 2:5020/1 12345678\x01" "CHRS: LATIN-1 2\x01TZUTC: 0100"), "LATIN-1"},
        {"ended by NUL", std::string("\x01" "CHRS: CP850 2\0", 14), "CP850"},
        {"CR between kludges", std::string("\x01PID: X\r\x01" "CHRS: UTF-8 4\r"), "UTF-8"},
        {"old CHARSET kludge", std::string("\x01" "CHARSET: KOI8-R"), "KOI8-R"},
        {"no blank after the colon", std::string("\x01" "CHRS:IBMPC 2"), "IBMPC"},
        {"last bytes, no level", std::string("\x01" "CHRS: CP437"), "CP437"},
        {"name runs into the next kludge", std::string("\x01" "CHRS: CP866\x01TZUTC: 0300"), "CP866"},
        {"no CHRS at all", std::string("\x01MSGID: 2:240/1 abcdef01\x01PID: X"), ""},
        {"CHRS without a name", std::string("\x01" "CHRS: "), ""},
        {"CHRS: text without the 0x01 is no kludge", std::string("CHRS: CP866 2"), ""},
        {"empty", std::string(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(find(c.ctl), c.charset) << c.what;
}

TEST(CharsetNames, FidoNamesMapToConvertersAndOutsideInputDoesNot) {
    struct Case {
        const char* fido;
        const char* iconv;
    };
    const Case cases[] = {
        {"CP850", "CP850"},        {"cp866", "CP866"},         {"CP437", "CP437"},
        {"IBMPC", "CP437"},        {"LATIN-1", "ISO-8859-1"},  {"ISO-8859-1", "ISO-8859-1"},
        {"CP1251", "CP1251"},      {"CP1252", "CP1252"},       {"KOI8-R", "KOI8-R"},
        {"UTF-8", "UTF-8"},        {"ASCII", "ASCII"},         {"+7_FIDO", "CP866"},
        {"KLINGON", ""},           {"", ""},                   {"../../etc/passwd", ""},
        {"CP850//TRANSLIT", ""},   {"CP99999", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(squish::IconvCharsetName(c.fido), c.iconv) << c.fido;
}

TEST(CharsetDecode, SamplesOfTheCommonCodePages) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"CP866", "\x8F\xE0\xA8\xA2\xA5\xE2, \x8C\xAE\xE1\xAA\xA2\xA0", "Привет, Москва"},
        {"CP850", "Gr\x81\xE1" "e aus K\x94ln, J\x81rgen \x84\x8E\x99\x9A", "Grüße aus Köln, Jürgen äÄÖÜ"},
        // 0x9B is where the two DOS code pages differ.
        {"CP850", "\x9B", "ø"},
        {"CP437", "\x9B", "¢"},
        {"ISO-8859-1", "M\xFCller", "Müller"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        {"UTF-8", "Stra\xC3\x9F" "e", "Straße"},
        {"CP850", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeWith(c.charset, c.bytes), c.utf8) << c.charset;
}

TEST(CharsetDecode, MissingOrUnknownCharsetIsReadAsCp850) {
    for (const std::string& name : {std::string(), std::string("NO-SUCH-CHARSET")}) {
        squish::TextDecoder d(name);
        EXPECT_EQ(d.charset(), "CP850");
        EXPECT_EQ(d.decode(std::string("\x81\x9B")), "üø");
    }
    const std::string unknown("\x01" "CHRS: KLINGON 2");
    auto d = squish::DecoderForControl(reinterpret_cast<const std::uint8_t*>(unknown.data()), unknown.size());
    EXPECT_EQ(d.charset(), "CP850");
    const std::string russian("\x01MSGID: 2:5020/1 1\x01" "CHRS: CP866 2");
    auto r = squish::DecoderForControl(reinterpret_cast<const std::uint8_t*>(russian.data()), russian.size());
    EXPECT_EQ(r.decode(std::string("\x8F\xE0\xA8\xA2\xA5\xE2")), "Привет");
}

TEST(CharsetDecode, InvalidBytesAreReplacedNeverFatal) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"UTF-8", "a\xFF" "b", "a" + kReplacement + "b"},
        {"UTF-8", "\xC0\xAF" "x", kReplacement + kReplacement + "x"},  // overlong '/'
        {"ASCII", "Gr\xFC\xDF", "Gr" + kReplacement + kReplacement},
        // Beyond U+10FFFF and UTF-16 surrogates: the converter lets them
        // through, and text that is not UTF-8 must not reach the output.
        {"UTF-8", "a\xF4\x90\x80\x80" "b", "a" + kReplacement + kReplacement + kReplacement + kReplacement + "b"},
        {"UTF-8", "\xED\xA0\x80" "x", kReplacement + kReplacement + kReplacement + "x"},
        {"UTF-8", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF itself stays
    };
    for (const Case& c : cases) EXPECT_EQ(decodeWith(c.charset, c.bytes), c.utf8) << c.charset;

    // A sequence cut off by the end of the text still yields valid UTF-8.
    const std::string cut = decodeWith("UTF-8", "x\xE2\x82");
    EXPECT_TRUE(squish::IsValidUtf8(cut));
    EXPECT_EQ(cut.substr(0, 1), "x");
    EXPECT_NE(cut.find(kReplacement), std::string::npos);
}

TEST(CharsetDecode, LongTextCrossesTheConversionBuffer) {
    std::string bytes;
    for (int i = 0; i < 10000; ++i) bytes += "\x84\x94\x81";  // äöü, two bytes each in UTF-8
    bytes += "\xFF";
    const std::string out = decodeWith("CP850", bytes);
    EXPECT_EQ(out.size(), 10000u * 6 + 2);  // 0xFF is a non-breaking space in CP850
    EXPECT_EQ(out.substr(out.size() - 8), "äöü\xC2\xA0");
}

TEST(CharsetDecode, ByteTablesGiveWhatTheConverterGives) {
    // Every byte value alone, then all of them in one text (the table must
    // not lose its place after a byte the charset does not define).
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(all.data());
    for (const char* name :
         {"ASCII", "MACINTOSH", "KOI8-R", "KOI8-U", "CP437", "CP737", "CP775", "CP850", "CP852",
          "CP855", "CP857", "CP858", "CP860", "CP861", "CP862", "CP863", "CP864", "CP865", "CP866",
          "CP869", "CP874", "CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1256", "CP1257",
          "ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-7", "ISO-8859-15", "ISO646-DE",
          "ISO646-SE"}) {
        squish::TextDecoder d(name);
        if (d.charset() != name) continue;  // this system's iconv lacks it
        EXPECT_TRUE(d.usesTable()) << name;
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(d.decode(bytes + b, 1), d.decodeByConverter(bytes + b, 1)) << name << " byte " << b;
        EXPECT_EQ(d.decode(bytes, all.size()), d.decodeByConverter(bytes, all.size())) << name;
    }
    // Converters that keep state or read several bytes per character keep
    // going through iconv.
    for (const char* name : {"UTF-8", "CP1255", "CP1258", "CP932"}) {
        squish::TextDecoder d(name);
        EXPECT_FALSE(d.usesTable()) << name;
    }
}

TEST(Utf8Validity, AcceptsWellFormedRejectsTheRest) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"Grüße", true},
        {"\xF0\x9F\x93\xAC", true},     // U+1F4EC
        {"\x80", false},                 // continuation without a lead
        {"\xC0\xAF", false},             // overlong
        {"\xE0\x80\xAF", false},         // overlong, three bytes
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xE2\x82", false},             // cut off
        {"\xC3" "A", false},             // lead followed by ASCII
    };
    for (const Case& c : cases) EXPECT_EQ(squish::IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fixture.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

#include "squish/records.h"

namespace fixture {

using squish::getU32;
using squish::putU16;
using squish::putU32;

namespace {

// Builds message bases byte by byte in memory, so that tests can damage single fields before
// save() writes them to disk. Base holds the data file and the index as two byte vectors; toss()
// and remove() move frames between the message chain and the free chain and keep links, header
// counts and index records in step. The setters change one field and leave the rest as it was.
// sampleMessage() makes repeatable mails from a serial number and a generator, and
// buildDemoDirectory() combines all this into ready-made areas.
constexpr std::size_t kHdr = 28;
// The fixed message header that opens the data area. Control information follows it and then the
// text, so a text starts kHdr + kXmsg + clen bytes after its frame.
constexpr std::size_t kXmsg = 238;

// Pads with NULs, but a text that fills the field gets no closing NUL. Longer texts are cut by
// bytes, which may split a UTF-8 character.
void putText(std::uint8_t* dst, std::size_t field, const std::string& s) {
    std::memset(dst, 0, field);
    std::memcpy(dst, s.data(), std::min(field, s.size()));
}

// "zone:net/node[.point]" at the start of s.
bool parseAddress(const std::string& s, std::uint16_t addr[4]) {
    // %n does not count as a conversion, so three matches mean a full zone:net/node. For
    // "2:240/2188.12" used is 10, and the point is read after the dot at that position.
    unsigned z = 0, n = 0, f = 0, pt = 0;
    int used = 0;
    // addr is written only on success, so the caller can go on to the next source.
    if (std::sscanf(s.c_str(), "%u:%u/%u%n", &z, &n, &f, &used) != 3) return false;
    if (s.size() > static_cast<std::size_t>(used) && s[used] == '.') std::sscanf(s.c_str() + used + 1, "%u", &pt);
    addr[0] = static_cast<std::uint16_t>(z), addr[1] = static_cast<std::uint16_t>(n);
    addr[2] = static_cast<std::uint16_t>(f), addr[3] = static_cast<std::uint16_t>(pt);
    return true;
}

// The sender's address as the tosser stores it in the header: from the
// last origin line of the text (its line must end in ")"), else from the
// MSGID kludge, else the tosser's own.
void senderAddress(const Message& m, std::uint16_t addr[4]) {
    // Takes the last origin line, since quoted mails may carry earlier ones.
    const std::size_t o = m.text.rfind(" * Origin:");
    if (o != std::string::npos) {
        // The line's own end is searched for, so SEEN-BY lines behind it do not matter. The 10
        // used below is the length of " * Origin:".
        std::size_t e = m.text.find_first_of("\r\n", o);
        if (e == std::string::npos) e = m.text.size();
        while (e > o + 10 && m.text[e - 1] == ' ') --e;
        if (e > o + 10 && m.text[e - 1] == ')') {
            // Walks back from the closing bracket to an opening one or a space. In " * Origin: Box
            // (2:240/5)" e is 24 and b stops at 16, so the 7 characters "2:240/5" are parsed.
            std::size_t b = e - 1;
            while (b > o + 10 && m.text[b - 1] != '(' && m.text[b - 1] != ' ') --b;
            if (b > o + 10 && parseAddress(m.text.substr(b, e - 1 - b), addr)) return;
        }
    }
    // Goes backwards, so the last MSGID counts. If that one has no readable address the search
    // ends, and earlier ones are not tried.
    for (auto k = m.kludges.rbegin(); k != m.kludges.rend(); ++k) {
        if (k->rfind("MSGID:", 0) != 0) continue;
        const std::size_t a = k->find_first_not_of(' ', 6);
        if (a != std::string::npos && parseAddress(k->substr(a), addr)) return;
        break;
    }
    addr[0] = 2, addr[1] = 240, addr[2] = 2188, addr[3] = 0;
}

}  // namespace

// Seven bits of years since 1980, four of month, five of day: 5 March 1999 is 19 * 512 + 3 * 32 +
// 5 = 9829. Years before 1980 cannot be stored.
std::uint16_t dosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are kept in steps of two, so 58 and 59 both become 29. 14:03:58 gives 14 * 2048 + 3 * 32
// + 29 = 28797.
std::uint16_t dosTime(int h, int m, int s) {
    return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2));
}

// Starts with the 256-byte header and an empty index. Frames begin behind the header, so offset 0
// can mean "no frame" in each link.
Base::Base(Layout layout, std::uint32_t maxMsg) : layout_(layout), sqd_(256, 0) {
    putU16(sqd_.data(), 256);            // header length
    putU32(sqd_.data() + 20, 1);         // uid
    const char path[] = "/var/spool/fido/echo/AREA";  // the mail software keeps its path here
    std::memcpy(sqd_.data() + 24, path, sizeof path);
    putU32(sqd_.data() + 120, 256);      // end_frame
    putU32(sqd_.data() + 124, maxMsg);
    putU16(sqd_.data() + 128, 14);       // keep days
    putU16(sqd_.data() + 130, 28);       // frame header size
}

std::uint32_t Base::baseField(std::size_t ofs) const { return getU32(sqd_.data() + ofs); }
void Base::setBaseField(std::size_t ofs, std::uint32_t v) { putU32(sqd_.data() + ofs, v); }
std::uint32_t Base::frameField(std::uint32_t f, std::size_t ofs) const {
    return getU32(sqd_.data() + f + ofs);
}
void Base::setFrameField(std::uint32_t f, std::size_t ofs, std::uint32_t v) {
    // The frame type is 16 bits wide; a 32-bit write would also change the two bytes behind it.
    if (ofs == kType) putU16(sqd_.data() + f + ofs, static_cast<std::uint16_t>(v));
    else putU32(sqd_.data() + f + ofs, v);
}
std::uint32_t Base::numMsg() const { return baseField(kNumMsg); }
// Messages are numbered from 1 and records take 12 bytes: frame offset, unique id, hash. Nothing
// checks n here, so it must name an existing record.
std::uint32_t Base::indexOffset(std::uint32_t n) const { return getU32(sqi_.data() + (n - 1) * 12); }
void Base::setIndexField(std::uint32_t n, std::size_t ofs, std::uint32_t v) {
    putU32(sqi_.data() + (n - 1) * 12 + ofs, v);
}
// Leaves the base as if an append had stopped before the counts were written: frame, links and
// index record of the last message stay in place.
void Base::interruptLastAppend() {
    setBaseField(kNumMsg, numMsg() - 1);
    // numMsg() already returns the lowered count here, so the two counts agree and only the chain
    // gives the difference away: 6 counted, 7 linked.
    setBaseField(kHighMsg, numMsg());
}

// Lays out one message as stored behind the frame header. The unique id at 214 stays 0 here,
// because toss() knows it and fills it in.
std::vector<std::uint8_t> Base::dataArea(const Message& m) const {
    std::vector<std::uint8_t> d(kXmsg, 0);
    putU32(d.data(), m.attr);
    putText(d.data() + 4, 36, m.from);
    putText(d.data() + 40, 36, m.to);
    putText(d.data() + 76, 72, m.subject);
    // orig/dest addresses (148..163) as the tosser fills them
    std::uint16_t orig[4];
    senderAddress(m, orig);
    for (int i = 0; i < 4; ++i) putU16(d.data() + 148 + 2 * i, orig[i]);
    putU16(d.data() + 164, m.date), putU16(d.data() + 166, m.time);
    putU16(d.data() + 168, m.arrDate), putU16(d.data() + 170, m.arrTime);
    char ftsc[21];
    std::snprintf(ftsc, sizeof ftsc, "%02d %s %02d  %02d:%02d:%02d", m.date & 31, "Mar",
                  ((m.date >> 9) + 80) % 100, m.time >> 11, (m.time >> 5) & 63, (m.time & 31) * 2);
    // The 19 characters and their closing NUL fill bytes 218 to 237, the very end of the message
    // header.
    std::memcpy(d.data() + 218, ftsc, 20);
    // Each kludge is introduced by 0x01 and not ended by anything; the next 0x01, a NUL or the
    // start of the text bounds it.
    for (const std::string& k : m.kludges) {
        d.push_back(0x01);
        d.insert(d.end(), k.begin(), k.end());
    }
    // This NUL belongs to the control information, and toss() counts it in clen by the same
    // condition. The two must be changed together.
    if (layout_ == Layout::WithNul && !m.kludges.empty()) d.push_back(0);
    d.insert(d.end(), m.text.begin(), m.text.end());
    if (layout_ == Layout::WithNul) d.push_back(0);
    return d;
}

// Stores a message as the newest one and returns the offset of its frame. With reuseFree the first
// free frame large enough is taken, otherwise or if none fits the data file grows.
std::uint32_t Base::toss(const Message& m, bool reuseFree) {
    std::vector<std::uint8_t> data = dataArea(m);
    // Repeats the sizes dataArea() wrote: the kludge "PID: X" takes 7 bytes with its mark, 8 with
    // the NUL of that layout.
    std::size_t clen = 0;
    for (const std::string& k : m.kludges) clen += 1 + k.size();
    if (layout_ == Layout::WithNul && !m.kludges.empty()) clen += 1;
    const std::uint32_t uid = baseField(kUid);
    // The same id goes into the index record below; the check compares such ids, so they must
    // match.
    putU32(data.data() + 214, uid);
    putU32(data.data(), getU32(data.data()) | squish::kAttrUid);
    const std::uint32_t len = static_cast<std::uint32_t>(data.size());

    std::uint32_t f = 0;
    if (reuseFree) {
        for (std::uint32_t c = baseField(kFreeFrame); c != 0; c = frameField(c, kNext)) {
            if (frameField(c, kFrameLength) < len) continue;
            // unlink from the free chain
            const std::uint32_t p = frameField(c, kPrev), n = frameField(c, kNext);
            // A link of 0 marks an end of the chain; there the header's first or last free frame
            // has to change instead of a neighbour's link.
            if (p) setFrameField(p, kNext, n); else setBaseField(kFreeFrame, n);
            if (n) setFrameField(n, kPrev, p); else setBaseField(kLastFreeFrame, p);
            f = c;
            break;
        }
    }
    if (f == 0) {
        // The old end of the file is the new frame's offset, so it must be read before the resize.
        f = static_cast<std::uint32_t>(sqd_.size());
        sqd_.resize(sqd_.size() + kHdr + len);
        // Only new frames get a length. A reused one keeps its own, larger or equal, or the space
        // behind the message would be lost to the base.
        setFrameField(f, kFrameLength, len);
        setBaseField(kEndFrame, static_cast<std::uint32_t>(sqd_.size()));
    }
    std::memcpy(sqd_.data() + f + kHdr, data.data(), len);  // slack behind it stays as it was
    setFrameField(f, kId, squish::kFrameId);
    setFrameField(f, kMsgLength, len);
    setFrameField(f, kClen, static_cast<std::uint32_t>(clen));
    // Clears the free mark that a reused frame still carries.
    putU16(sqd_.data() + f + kType, 0);
    putU16(sqd_.data() + f + 26, 0);
    // Read before the counts go up; it also serves as the zero-based position of the new index
    // record.
    const std::uint32_t n = numMsg();
    if (n == 0) {
        setBaseField(kBeginFrame, f);
        setFrameField(f, kPrev, 0);
    } else {
        const std::uint32_t last = baseField(kLastFrame);
        setFrameField(last, kNext, f);
        setFrameField(f, kPrev, last);
    }
    // Needed for reused frames, whose old link pointed along the free chain.
    setFrameField(f, kNext, 0);
    setBaseField(kLastFrame, f);
    setBaseField(kNumMsg, n + 1);
    setBaseField(kHighMsg, n + 1);
    setBaseField(kUid, uid + 1);
    std::uint8_t rec[12];
    putU32(rec, f);
    putU32(rec + 4, uid);
    // The hash covers the 198 bytes from the To field to the end of the message header, so To,
    // subject and dates count but the sender does not.
    putU32(rec + 8, squish::SquishHash(data.data() + 40, kXmsg - 40));
    // Grows only when no blank record from an earlier removal can be overwritten.
    if (sqi_.size() < (n + 1) * 12) sqi_.resize((n + 1) * 12);
    std::memcpy(sqi_.data() + n * 12, rec, 12);
    return f;
}

// Deletes without erasing: the frame moves to the end of the free chain and its data area stays as
// it was, which is what lets a deleted mail be read back. The free chain thus runs from the oldest
// deletion to the newest.
void Base::remove(std::uint32_t n) {
    const std::uint32_t count = numMsg();
    if (n == 0 || n > count) throw std::out_of_range("no such message");
    const std::uint32_t f = indexOffset(n);
    // Both links must be read first, since they are overwritten when the frame joins the free
    // chain.
    const std::uint32_t p = frameField(f, kPrev), nx = frameField(f, kNext);
    if (p) setFrameField(p, kNext, nx); else setBaseField(kBeginFrame, nx);
    if (nx) setFrameField(nx, kPrev, p); else setBaseField(kLastFrame, p);
    const std::uint32_t tail = baseField(kLastFreeFrame);
    if (baseField(kFreeFrame) == 0) {
        setBaseField(kFreeFrame, f);
        setFrameField(f, kPrev, 0);
    } else {
        setFrameField(tail, kNext, f);
        setFrameField(f, kPrev, tail);
    }
    setFrameField(f, kNext, 0);
    setBaseField(kLastFreeFrame, f);
    setFrameField(f, kType, squish::kFrameFree);
    // With both lengths gone, a reader has to find the ends of control information and text from
    // the bytes and frame_length.
    setFrameField(f, kMsgLength, 0);
    setFrameField(f, kClen, 0);
    // The later records close the gap, and memmove is needed because the ranges overlap. Removing
    // 3 of 9 moves six records, 72 bytes, down by 12.
    std::memmove(sqi_.data() + (n - 1) * 12, sqi_.data() + n * 12, (count - n) * 12);
    // The freed last slot is blanked rather than cut off, so the index keeps its size and holds
    // records beyond num_msg.
    std::uint8_t blank[12];
    putU32(blank, 0);
    putU32(blank + 4, 0xFFFFFFFFu);
    putU32(blank + 8, 0xFFFFFFFFu);
    std::memcpy(sqi_.data() + (count - 1) * 12, blank, 12);
    setBaseField(kNumMsg, count - 1);
    setBaseField(kHighMsg, count - 1);
}

// Sets the top bit of the hash field and leaves the other 31 bits alone; doing it twice changes
// nothing.
void Base::markRead(std::uint32_t n) {
    putU32(sqi_.data() + (n - 1) * 12 + 8, getU32(sqi_.data() + (n - 1) * 12 + 8) | 0x80000000u);
}

// Overwrites both files of the area. The directory must exist, since opening a stream does not
// create one.
void Base::save(const std::string& dir, const std::string& area) const {
    auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    };
    write(dir + "/" + area + ".sqd", sqd_);
    write(dir + "/" + area + ".sqi", sqi_);
}

namespace {

// Turns the UTF-8 literals below into the bytes of the charset a kludge would name. The level is
// cut off first, so "CP850 2" asks iconv for CP850; an unknown charset returns the text unchanged.
std::string recode(const std::string& utf8, const std::string& charset) {
    std::string to = charset.substr(0, charset.find(' '));
    if (to == "LATIN-1") to = "ISO-8859-1";
    if (to == "UTF-8" || to.empty()) return utf8;
    iconv_t cd = iconv_open((to + "//TRANSLIT").c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    while (inLeft > 0) {
        // On failure one input byte is replaced by "?" and the conversion goes on behind it. Input
        // shrinks on each such round, so the loop ends.
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
            if (inLeft == 0 || outLeft == 0) break;
            *o++ = '?';
            --outLeft;
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    // outLeft is what was not used, so this cuts the string to the bytes really written.
    out.resize(out.size() - outLeft);
    return out;
}

const char* const kGermanNames[] = {"Jürgen Weiß", "Käthe Müller", "Ulrich Schäfer", "Heike Böhm",
                                    "Günter Fuchs", "Sabine Krüger", "Stefan Vogel", "Petra Lang"};
const char* const kEnglishNames[] = {"John Smith", "Mary Jones", "Bob Wilson", "Alice Cooper",
                                     "Tom Baker", "Sarah Connor", "Dave Miller", "Kate Brown"};
const char* const kRussianNames[] = {"Иван Петров", "Сергей Смирнов", "Ольга Иванова", "Дмитрий Козлов"};
const char* const kGermanSubjects[] = {"Re: Umstellung auf neue Nodeliste", "Frage zum Tosser",
                                       "Gebühren für die Übertragung", "Re: Wochenend-Treffen in Köln",
                                       "Modem läuft nicht mehr", "Größe der Nachrichtenbasis"};
const char* const kEnglishSubjects[] = {"Re: Nodelist update", "Weekly echomail statistics",
                                        "Problem with my mailer", "Re: Zone 2 routing",
                                        "New BBS software", "Looking for old files"};
const char* const kRussianSubjects[] = {"Re: Новый нодлист", "Вопрос по тоссеру", "Привет всем"};
const char* const kGermanLines[] = {
    "Hallo zusammen,", "ich habe gestern die neue Nodeliste eingespielt und seitdem",
    "läuft der Tosser nicht mehr sauber durch. Hat jemand ähnliche Probleme?",
    "Die Größe der Nachrichtenbasis wächst übrigens schneller als gedacht.",
    "Grüße aus dem schönen Süden, bis zum nächsten Treffen!",
    "Übrigens: die Gebühren für die Übertragung sind gestiegen.",
    "Könnt ihr mir sagen, wie man die Pfade richtig einträgt?"};
const char* const kEnglishLines[] = {
    "Hello all,", "I updated my nodelist yesterday and since then the tosser",
    "complains about unknown links. Has anybody seen this before?",
    "The message base keeps growing faster than I expected.",
    "Best regards from the north, see you at the next meeting.",
    "By the way: the routing for zone 2 changed again last week."};
const char* const kRussianLines[] = {"Привет всем!", "Вчера обновил нодлист, и тоссер перестал работать.",
                                     "Кто-нибудь сталкивался с такой проблемой?",
                                     "С уважением, до встречи на следующей неделе."};

// N is deduced from the array, so lists can grow freely, but another length changes which entries
// a given seed picks.
template <std::size_t N>
const char* pick(std::mt19937& rng, const char* const (&a)[N]) {
    return a[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

}  // namespace

// Dates, ids and the choice of optional parts follow from the serial; names, subject and lines are
// drawn from the generator. Calls must therefore keep their order to give the same mails.
Message sampleMessage(std::mt19937& rng, int serial, const std::string& charset,
                      std::size_t minTextBytes) {
    Message m;
    const bool russian = charset.rfind("CP866", 0) == 0;
    // CP866 alone makes a mail Russian. Otherwise even serials are German and odd ones English,
    // which the demo areas use by passing i * 2 or i * 2 + 1.
    const bool german = !russian && (serial % 2 == 0);
    auto names = [&]() {
        return std::string(russian ? pick(rng, kRussianNames)
                                   : german ? pick(rng, kGermanNames) : pick(rng, kEnglishNames));
    };
    m.from = recode(names(), charset);
    m.to = serial % 5 == 0 ? "All" : recode(names(), charset);
    m.subject = recode(russian ? pick(rng, kRussianSubjects)
                               : german ? pick(rng, kGermanSubjects) : pick(rng, kEnglishSubjects),
                       charset);
    // Days stay within 1 to 28, so each month accepts them: serial 13 gives 14 February 2000.
    m.date = dosDate(1995 + serial % 8, 1 + serial % 12, 1 + serial % 28);
    m.time = dosTime(serial % 24, (serial * 7) % 60, (serial * 13) % 60);
    m.arrDate = dosDate(1995 + serial % 8, 1 + serial % 12, 1 + (serial + 1) % 28);
    m.arrTime = dosTime((serial + 3) % 24, (serial * 11) % 60, (serial * 17) % 60);
    char buf[80];
    // Between 100 and 999 for serials from 0 up. MSGID and origin line both use it, so either
    // source gives the same sender.
    const unsigned node = 100 + static_cast<unsigned>(serial % 900);
    std::snprintf(buf, sizeof buf, "MSGID: 2:240/%u %08x", node,
                  static_cast<unsigned>(0x5f3a0000u + static_cast<unsigned>(serial)));
    m.kludges.push_back(buf);
    if (serial % 3 == 0) {
        std::snprintf(buf, sizeof buf, "REPLY: 2:240/2188 %08x", static_cast<unsigned>(0x4e000000u + serial));
        m.kludges.push_back(buf);
    }
    m.kludges.push_back("PID: Testpoint/LNX 1.1");
    if (!charset.empty()) m.kludges.push_back("CHRS: " + charset);
    m.kludges.push_back(serial % 4 == 0 ? "TZUTC: -0500" : "TZUTC: 0100");
    std::string text;
    const int lines = 3 + static_cast<int>(rng() % 12);
    // The minimum is measured in UTF-8, before recoding. Cyrillic letters shrink from two bytes to
    // one in CP866, so the stored text can be shorter than asked for.
    for (int i = 0; i < lines || text.size() < minTextBytes; ++i) {
        text += russian ? pick(rng, kRussianLines) : german ? pick(rng, kGermanLines) : pick(rng, kEnglishLines);
        text += "\r";
    }
    text += "\r--- Testpoint/LNX 1.1\r";
    std::snprintf(buf, sizeof buf, " * Origin: %s (2:240/%u)\r",
                  russian ? "Станция Москва" : german ? "Mailbox Süd, Stuttgart" : "Northern Lights BBS", node);
    text += buf;
    std::snprintf(buf, sizeof buf, "SEEN-BY: 240/100 %u 2188 5000\r", node);
    text += buf;
    // This mark stands in the text, not among the kludges, so it is not counted in clen.
    std::snprintf(buf, sizeof buf, "\x01PATH: 240/%u 2188\r", node);
    text += buf;
    m.text = recode(text, charset);
    return m;
}

void buildDemoDirectory(const std::string& dir) {
    ::mkdir(dir.c_str(), 0755);
    // One generator runs through all areas, so an extra draw in one area changes the mails of
    // those after it.
    std::mt19937 rng(1999);
    {   // German area as the common Linux tosser writes it, with a reused frame
        Base b(Layout::NoNul, 500);
        for (int i = 0; i < 40; ++i) b.toss(sampleMessage(rng, i * 2, "CP850 2"));
        // From high to low, so that each number still means the message as tossed.
        for (std::uint32_t n : {35u, 22u, 9u, 3u}) b.remove(n);
        b.toss(sampleMessage(rng, 200, "CP850 2"), true);  // lands in a freed frame, slack behind
        // Deletes the mail just put into the reused frame, giving a deleted mail whose frame is
        // longer than its message.
        b.remove(b.numMsg());
        // Guests from the Russian net in CP866 beside the German mails: each
        // is shown by its own charset.  Their own generator keeps the other
        // areas as they were.
        std::mt19937 guests(866);
        for (int i = 0; i < 2; ++i) b.toss(sampleMessage(guests, 301 + 2 * i, "CP866 2"));
        // The newest goes first, so the guest with serial 303 comes before 301 on the free chain.
        b.remove(b.numMsg());
        b.remove(b.numMsg());
        for (std::uint32_t n = 1; n <= 10; ++n) b.markRead(n);
        b.save(dir, "ALLGEMEIN");
    }
    {   // English area, control information and text stored with their NULs
        Base b(Layout::WithNul, 0);
        for (int i = 0; i < 25; ++i) b.toss(sampleMessage(rng, i * 2 + 1, "CP850 2"));
        for (std::uint32_t n : {20u, 12u, 2u}) b.remove(n);
        b.save(dir, "FIDOTEST");
    }
    {   // Russian area in CP866
        Base b(Layout::NoNul, 0);
        // The charset decides here, so odd and even serials alike are Russian.
        for (int i = 0; i < 12; ++i) b.toss(sampleMessage(rng, i, "CP866 2"));
        for (std::uint32_t n : {7u, 1u}) b.remove(n);
        b.save(dir, "RU.FIDONET.TALK");
    }
    {   // no deleted mail
        Base b(Layout::NoNul, 200);
        for (int i = 0; i < 8; ++i) b.toss(sampleMessage(rng, i, "CP850 2"));
        b.save(dir, "SYSOP");
    }
    {   // an index file that went missing
        Base b(Layout::NoNul, 0);
        for (int i = 0; i < 4; ++i) b.toss(sampleMessage(rng, i, "CP850 2"));
        b.remove(2);
        b.save(dir, "VERWAIST");
        // save() always writes both files, so the index is taken away afterwards and the data file
        // stands alone.
        std::remove((dir + "/VERWAIST.sqi").c_str());
    }
}

}  // namespace fixture

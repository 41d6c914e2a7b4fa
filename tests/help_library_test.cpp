// SPDX-License-Identifier: GPL-3.0-or-later
// The help library as built (TAVRIN10.HLP beside the program) and the help
// tables: every panel has a page, every link between pages leads somewhere,
// and damaged libraries are refused before Qt reads them.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include "resources/help_library.h"

using namespace resources;

namespace {

// Checks the library in two ways: the page tests register the built file and read it back through
// Qt's ":/help" paths, while the file tests feed registerHelpLibrary damaged and hand-made bytes
// from temporary directories. The table tests ask only the panel lookups and need no registered
// library. Registration is shared by the whole process, so a test that registers a library also
// unregisters it, or the next one would start with its pages in place. makeRcc supplies small
// valid libraries whose single file name can be chosen.
const QString kBuiltLibrary = QStringLiteral(TAVRIN_HELP_LIBRARY_PATH);

// An unreadable file and an empty one both give an empty array, so callers that need the content
// check its size or compare it.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Success needs the full byte count to be accepted. The QFile closes on return, so the library can
// be registered from the path right away.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// ":/help/x.html" for "qrc:/help/x.html".
QString resourcePath(const QString& url) { return url.mid(3); }

// The pages of the registered library, name -> text (strict UTF-8).
QHash<QString, QString> loadPages() {
    QHash<QString, QString> pages;
    // Without the Subdirectories flag only pages directly in ":/help" are found, so the bare file
    // name is enough as a key and can be compared with link targets.
    QDirIterator it(QStringLiteral(":/help"), {QStringLiteral("*.html")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        // A new decoder for each page keeps an error in one page from being reported for the next.
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8(readAll(path));
        EXPECT_FALSE(utf8.hasError()) << path.toStdString() << " is not UTF-8";
        pages.insert(QFileInfo(path).fileName(), text);
    }
    return pages;
}

// The targets of href and src attributes of a page.
QList<QString> references(const QString& html) {
    // Only double-quoted values are found. The raw string needs its "re" delimiter because the
    // pattern itself contains a parenthesis followed by a quote, which would end a plain raw
    // string.
    static const QRegularExpression attr(QStringLiteral(R"re((?:href|src)\s*=\s*"([^"]*)")re"),
                                         QRegularExpression::CaseInsensitiveOption);
    QList<QString> out;
    for (auto m = attr.globalMatch(html); m.hasNext();) out << m.next().captured(1);
    return out;
}

// Looks for the literal attribute text, so the match is case-sensitive and expects double quotes
// and no blanks around the equals sign.
bool hasAnchor(const QString& html, const QString& name) {
    return html.contains(QStringLiteral("id=\"%1\"").arg(name)) ||
           html.contains(QStringLiteral("name=\"%1\"").arg(name));
}

class HelpLibrary : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no page test runs against a
    // library that did not register.
    void SetUp() override { ASSERT_TRUE(registerHelpLibrary(kBuiltLibrary)) << kBuiltLibrary.toStdString(); }
    void TearDown() override { unregisterHelpLibrary(); }
};

TEST_F(HelpLibrary, EveryPanelOfTheTablesHasATitledPage) {
    const QHash<QString, QString> pages = loadPages();
    std::vector<int> panels = helpPanelIds();
    // The page on using help goes through the same checks as the panels of the tables.
    panels.push_back(kUsingHelpPanel);
    static const QRegularExpression title(QStringLiteral("<title>\\s*(\\S[^<]*)</title>"));
    // The tag must be a bare h1 with text that is not blank and no markup nested inside, since the
    // text part stops at the first "<".
    static const QRegularExpression heading(QStringLiteral("<h1>\\s*\\S[^<]*</h1>"));
    for (int panel : panels) {
        SCOPED_TRACE(panel);
        const QString url = helpPanelUrl(panel);
        // resourcePath cuts a fixed three characters, so the prefix has to be certain before it is
        // used.
        ASSERT_TRUE(url.startsWith(QLatin1String("qrc:/help/")));
        const QString name = QFileInfo(resourcePath(url)).fileName();
        ASSERT_TRUE(pages.contains(name)) << name.toStdString();
        const QString& html = pages[name];
        EXPECT_TRUE(html.contains(QLatin1String("<html")) && html.contains(QLatin1String("</html>")));
        EXPECT_TRUE(title.match(html).hasMatch()) << name.toStdString();
        EXPECT_TRUE(heading.match(html).hasMatch()) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(resourcePath(helpIndexUrl())));
}

TEST_F(HelpLibrary, EveryLinkBetweenPagesResolves) {
    const QHash<QString, QString> pages = loadPages();
    ASSERT_FALSE(pages.isEmpty());
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        for (const QString& ref : references(it.value())) {
            SCOPED_TRACE((it.key() + " -> " + ref).toStdString());
            const QUrl url(ref);
            // The help is self-contained: nothing to fetch, nothing to run.
            ASSERT_TRUE(url.scheme().isEmpty()) << "external reference";
            // A link such as "#top" has an empty path and points into the page that holds it, so
            // the anchor is then looked up in that same page.
            const QString target = url.path().isEmpty() ? it.key() : url.path();
            EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/") + target)) << "missing page";
            // Fragments are checked only in loaded HTML pages; for other targets, such as images,
            // existence is enough.
            if (url.hasFragment() && pages.contains(target)) {
                EXPECT_TRUE(hasAnchor(pages[target], url.fragment())) << "missing anchor";
            }
        }
        EXPECT_FALSE(it.value().contains(QLatin1String("<script"), Qt::CaseInsensitive)) << it.key().toStdString();
    }
}

TEST_F(HelpLibrary, IndexListsEveryPanelAndReachesEveryPage) {
    const QHash<QString, QString> pages = loadPages();
    const QString indexName = QFileInfo(resourcePath(helpIndexUrl())).fileName();
    ASSERT_TRUE(pages.contains(indexName));
    // These are the raw references, compared whole below: a link to a panel page with a fragment
    // attached would not count as listing it.
    const QList<QString> fromIndex = references(pages[indexName]);
    for (int panel : helpPanelIds()) {
        const QString name = QFileInfo(resourcePath(helpPanelUrl(panel))).fileName();
        EXPECT_TRUE(fromIndex.contains(name)) << "index does not list " << name.toStdString();
    }
    // A page enters seen at the moment it is queued, so pages linking to each other are visited
    // once and the walk ends.
    QSet<QString> seen{indexName};
    QList<QString> todo{indexName};
    while (!todo.isEmpty()) {
        const QString page = todo.takeFirst();
        for (const QString& ref : references(pages.value(page))) {
            // Taking the path drops the fragment, so "panel-100.html#keys" leads to
            // panel-100.html. Targets that are not pages are passed over here; the link test
            // covers them.
            const QString target = QUrl(ref).path();
            if (!target.isEmpty() && pages.contains(target) && !seen.contains(target)) {
                seen.insert(target);
                todo << target;
            }
        }
    }
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        EXPECT_TRUE(seen.contains(it.key())) << it.key().toStdString() << " cannot be reached from the index";
}

TEST(HelpTables, PanelForControlsWindowsAndUnknowns) {
    struct Case {
        int window, control, panel;
    };
    // A control without an item of its own falls back to its window's extended panel, as 4711 in
    // window 2001 gives 100. A window without a table entry has nothing to fall back to and gives
    // kNoHelpPanel.
    const Case cases[] = {
        {2001, 1011, 110},  // first item of subtable 5002
        {2001, 1016, 160},  // menu item
        {2001, 2005, 250},  // container
        {2001, 2009, 290},  // last item
        {2001, 2001, 100},  // the window itself: extended panel
        {2001, 4711, 100},  // no entry: extended panel
        {2020, 2022, 310},  {2020, 2028, 360},
        {2020, 2030, 370},  {2020, 2031, 380},  // the tosser's configuration
        {2020, 2021, 300},  // group box without entry
        {2040, 2049, 410},  {2040, 2056, 480},
        {2040, 2060, 400},
        {2070, 2071, kNoHelpPanel},  // pack progress: no help table entry
        {2080, 2081, kNoHelpPanel},  // product information
    };
    for (const Case& c : cases)
        EXPECT_EQ(helpPanelFor(c.window, c.control), c.panel) << c.window << "/" << c.control;

    EXPECT_EQ(helpPanelUrl(100), QStringLiteral("qrc:/help/panel-100.html"));
    EXPECT_EQ(helpPanelUrl(kUsingHelpPanel), QStringLiteral("qrc:/help/usage.html"));
    // An empty URL is the answer for a number without a page. 105 lies between two steps of ten,
    // and 390 and 490 lie one step past 380 and 480, the highest panels expected above for their
    // windows.
    for (int notAPanel : {105, 390, 490, 5001, -1})
        EXPECT_TRUE(helpPanelUrl(notAPanel).isEmpty()) << notAPanel;
}

TEST(HelpTables, SubtablesAreUniqueAndPanelsStepByTen) {
    for (const WindowHelp& w : helpTable()) {
        QSet<int> controls;
        // The extended panel starts the count: with 100 for window 2001 the first item must have
        // 110 and the sixth 160.
        int previous = w.extendedPanel;
        for (const HelpItem& item : w.items) {
            EXPECT_FALSE(controls.contains(item.id)) << "control " << item.id << " twice";
            controls.insert(item.id);
            EXPECT_EQ(item.panel, previous + 10) << "window " << w.windowId;
            // Continuing from the actual panel reports a gap once: after 110, 130, 140 only 130
            // fails.
            previous = item.panel;
        }
    }
}

// A minimal rcc binary file (format 2) holding one file at dir/name.
QByteArray makeRcc(const QString& dir, const QString& name, const QByteArray& content) {
    // The integers in an rcc file are big-endian whatever the host's byte order.
    auto be32 = [](QByteArray& b, quint32 v) {
        char x[4];
        qToBigEndian(v, x);
        b.append(x, 4);
    };
    auto be16 = [](QByteArray& b, quint16 v) {
        char x[2];
        qToBigEndian(v, x);
        b.append(x, 2);
    };
    // The sections are built apart because the offsets inside them count from the start of their
    // own section, while those in the header count from the start of the file.
    QByteArray data, names, tree;
    // Each data block starts with its length in four bytes, followed by the content.
    be32(data, quint32(content.size()));
    data += content;
    // Appends a name entry and returns its offset: two bytes of length in UTF-16 units, four of
    // hash, then two for each unit. "help" takes 2 + 4 + 8 = 14 bytes, so the file name starts at
    // 14.
    auto addName = [&](const QString& n) {
        const quint32 at = quint32(names.size());
        be16(names, quint16(n.size()));
        // Qt finds a child by this hash, so any other value would make the file impossible to open
        // by name.
        be32(names, qt_hash(n));
        for (QChar c : n) be16(names, c.unicode());
        return at;
    };
    const quint32 dirName = addName(dir), fileName = addName(name);
    // A node of format 2 has 22 bytes: name offset, flags, child count, index of the first child
    // and eight bytes of modification time, zero here.
    auto dirNode = [&](quint32 nameAt, quint32 first) {
        be32(tree, nameAt);
        be16(tree, 0x02);
        be32(tree, 1);
        be32(tree, first);
        tree.append(8, '\0');
    };
    // Children are named by node index, not by byte offset, so the nodes must be appended in the
    // order root 0, directory 1, file 2.
    dirNode(0, 1);        // root
    dirNode(dirName, 2);  // dir
    be32(tree, fileName);  // file
    be16(tree, 0);         // flags: stored as is
    be16(tree, 0);         // any territory
    be16(tree, 1);         // language C: the locale-neutral entry
    be32(tree, 0);         // data block 0
    tree.append(8, '\0');
    QByteArray out("qres");
    be32(out, 2);
    // The header has 20 bytes: magic, version and three offsets. With the 13 bytes of
    // "<html></html>" the data section takes 17, so the names start at 37.
    const quint32 dataAt = 20, namesAt = dataAt + quint32(data.size());
    const quint32 treeAt = namesAt + quint32(names.size());
    be32(out, treeAt);
    be32(out, dataAt);
    be32(out, namesAt);
    return out + data + names + tree;
}

TEST(HelpLibraryFile, DamagedOrMissingLibrariesAreRefused) {
    const QByteArray good = readAll(kBuiltLibrary);
    // An unreadable library arrives here as an empty array; stopping now keeps the header read and
    // the patches below within the bytes.
    ASSERT_GT(good.size(), 100);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());

    // Overwrites four bytes of a copy, so the cases stay independent of each other. The offset
    // must leave room for four bytes.
    auto patched = [&](int at, quint32 value) {
        QByteArray b = good;
        qToBigEndian(value, b.data() + at);
        return b;
    };
    // Bytes 8 to 11 of the header hold the tree offset, as makeRcc writes it.
    const int treeAt = int(qFromBigEndian<quint32>(good.constData() + 8));
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Inside the root node the child count stands at byte 6, after name offset and flags, and the
    // first child's index at byte 10. Index 0 there would make the root its own child, an endless
    // walk for a reader that follows it.
    std::vector<Case> cases = {
        {"empty file", QByteArray()},
        {"text file", QByteArray("<html><title>no</title></html>")},
        {"wrong magic", QByteArray("qrez") + good.mid(4)},
        {"unknown format version", patched(4, 9)},
        {"tree offset past the end", patched(8, quint32(good.size()))},
        {"data offset near the end", patched(12, quint32(good.size() - 1))},
        {"root claims 60000 children", patched(treeAt + 6, 60000)},
        {"root's first child before it", patched(treeAt + 10, 0)},
        {"well-formed without the help index", makeRcc("help", "other.html", "<html></html>")},
    };
    // The cuts fall at the section limits and within structures: 19 is one byte short of the
    // header, treeAt keeps nothing of the tree, and treeAt + 11 ends inside the root node.
    for (qsizetype cut : {qsizetype(4), qsizetype(19), qsizetype(24), qsizetype(treeAt), qsizetype(treeAt + 11),
                          good.size() / 2, good.size() - 23, good.size() - 8, good.size() - 1})
        cases.push_back({"truncated", good.left(cut)});

    // Run once with no library and once with one registered. The case numbers restart, so the
    // second run rewrites the same files.
    auto refuseAll = [&](const char* phase) {
        int n = 0;
        for (const Case& c : cases) {
            const QString path = tmp.filePath(QStringLiteral("case%1.hlp").arg(n++));
            ASSERT_TRUE(writeFile(path, c.bytes));
            EXPECT_FALSE(registerHelpLibrary(path)) << phase << ": " << c.what << " (" << c.bytes.size() << " bytes)";
        }
        EXPECT_FALSE(registerHelpLibrary(tmp.filePath(QStringLiteral("missing.hlp")))) << phase;
        EXPECT_FALSE(registerHelpLibrary(QString())) << phase;
    };

    refuseAll("nothing registered");
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/help/index.html")));

    // A refused file leaves a library registered before in place.
    ASSERT_TRUE(registerHelpLibrary(kBuiltLibrary));
    refuseAll("library registered");
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/index.html")));
    unregisterHelpLibrary();
    // One unregister must be enough: a page still found here would mean that a refused file had
    // stayed registered.
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/help/index.html")));
}

TEST(HelpLibraryFile, HandMadeLibraryWithAnIndexRegisters) {
    // Guards the checker against refusing what rcc legitimately writes.
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("tiny.hlp"));
    ASSERT_TRUE(writeFile(path, makeRcc("help", "index.html", "<html>tiny</html>")));
    ASSERT_TRUE(registerHelpLibrary(path));
    // Reading through Qt confirms makeRcc's offsets, hash and nodes, and so that the "other.html"
    // case above is refused for its missing index and not for a malformed file.
    EXPECT_EQ(readAll(QStringLiteral(":/help/index.html")), QByteArray("<html>tiny</html>"));
    unregisterHelpLibrary();
}

TEST(HelpLibraryFile, FoundBesideTheProgramFirstThenInShare) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString share = root.filePath(QStringLiteral("share/tavrin"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(share));
    const QString beside = bin + QStringLiteral("/TAVRIN10.HLP");
    const QString shared = share + QStringLiteral("/TAVRIN10.HLP");

    // With no file in either place a path still comes back, so a result does not prove that the
    // file exists.
    EXPECT_EQ(findHelpLibraryIn(bin), beside) << "neither: the path beside the program";
    // A single "x" is no library; the search goes by the file's presence and leaves its content to
    // registration.
    ASSERT_TRUE(writeFile(shared, "x"));
    // Canonical paths are compared because the result may reach the share directory by another
    // spelling, such as through "..".
    EXPECT_EQ(QFileInfo(findHelpLibraryIn(bin)).canonicalFilePath(), QFileInfo(shared).canonicalFilePath());
    ASSERT_TRUE(writeFile(beside, "x"));
    EXPECT_EQ(findHelpLibraryIn(bin), beside);
}

}  // namespace

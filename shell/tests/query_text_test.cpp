// Text of every kind (every control character, NUL included, non-ASCII
// text, bytes that are not UTF-8, in narrow and wide strings, sequence items
// and map keys and values) selected from a live treld in every format: JSON
// lines parse with a strict parser and give back every stored character,
// and so does a text backup restored into another database; XML lines
// wrapped in one root element parse with xml.dom.minidom and ElementTree
// and give back every character through their trel:char elements; no format
// writes a control character of the data. The metadata lines show the
// stored version and transaction of each object and no times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/tests/query_fixture.h"
#include "shell/tests/seed/seed.h"
#include "shell/tests/seed/text_samples.h"
#include "srl/json/tests/text_check.h"

namespace query_text_test {

using query_test::python;
using query_test::run_lines;
using shell_server_test::shared_server;

// The database of the notes, seeded once per program.
const std::string& notes_database()
{
    static const std::string name = [] {
        const auto seeded = shell_server_test::seed_texts(shared_server(), "q_texts");
        if (seeded.status != 0)
            throw std::runtime_error("seeding the notes failed: " + seeded.output);
        return std::string("q_texts");
    }();
    return name;
}

std::string python_text(const std::string& bytes)
{
    std::string hex;
    for (const char c : bytes)
        hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return "t('" + hex + "')";
}

// The notes for python: each text as python decodes its bytes with
// surrogateescape, a byte outside UTF-8 as U+DC80 to U+DCFF, the form the
// JSON and XML output give it. Then the output of trel on standard input,
// read as strict UTF-8, its lines after the login line.
std::string python_prelude()
{
    std::string text = "import sys, json\n"
                       "def t(h): return bytes.fromhex(h).decode('utf-8', 'surrogateescape')\n"
                       "samples = {}\n";
    for (const text_samples::note_text& note : text_samples::notes()) {
        std::string lines;
        for (const std::string& line : note.lines)
            lines += python_text(line) + ", ";
        std::string tags;
        for (const auto& [key, value] : note.tags)
            tags += python_text(key) + ": " + python_text(value) + ", ";
        text += fmt::format("samples[{}] = dict(text={}, wide={}, lines=[{}], tags={{{}}})\n", note.n,
                            python_text(note.text), python_text(note.wide_utf8), lines, tags);
    }
    return text + "data = sys.stdin.buffer.read().decode('utf-8')\n"
                  "assert data.endswith('\\n')\n"
                  "lines = data[:-1].split('\\n')[1:]\n";
}

TEST(QueryText, NoFormatWritesAControlCharacterOfTheData)
{
    struct format_case {
        const char* line;
        std::size_t lines;
    };
    // Two notes of five members: list writes a line per member and an
    // empty line after each object.
    const format_case cases[] = {{"select <app::Note>()", 2},
                                 {"select <app::Note>() -f=simple", 2},
                                 {"select <app::Note>() -f=list", 12},
                                 {"select <app::Note>() -f=xml", 2},
                                 {"select <app::Note>() --meta_data", 2}};
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = run_lines(notes_database(), {c.line});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(json_test::unsafe_byte(r.output, true), std::string::npos) << r.output;
        EXPECT_EQ(query_test::lines_of(r.output).size(), 1 + c.lines) << r.output;
    }
}

const char* check_json = R"(
def pairs(entries): return {e['trel::key']: e['trel::value'] for e in entries}
seen = []
for line in lines:
    v = json.loads(line, strict=True)
    assert v['trel::class'] == 'app::Note', v
    s = samples[v['n']]
    for key in ('text', 'wide', 'lines'):
        assert v[key] == s[key], (key, ascii(v[key]), ascii(s[key]))
    assert pairs(v['tags']) == s['tags'], ascii(v['tags'])
    seen.append(v['n'])
print(sorted(seen))
)";

TEST(QueryText, JsonLinesAreStrictJsonAndGiveBackEveryCharacter)
{
    const std::string& db = notes_database();
    const auto selected = run_lines(db, {"select <app::Note>()"});
    const auto checked = python(python_prelude() + check_json, selected.output);
    EXPECT_EQ(checked.output, "[0, 1]\n") << selected.output;

    // A text backup keeps every byte: restored into another database, the
    // objects print the same.
    const trel::testkit::temp_dir dir;
    const auto backup = run_lines(db, {"backup --file=" + (dir / "notes.json")});
    EXPECT_EQ(backup.status, 0) << backup.output;
    shared_server().root_client()->create_database(trel::database_name("q_texts_restored"), trel::group_id("root"));
    const auto restored = run_lines("q_texts_restored", {"restore --file=" + (dir / "notes.json")});
    EXPECT_EQ(restored.status, 0) << restored.output;
    const auto again = run_lines("q_texts_restored", {"select <app::Note>()"});
    EXPECT_EQ(again.output.substr(again.output.find('\n')), selected.output.substr(selected.output.find('\n')));
}

const char* check_xml = R"(
import xml.dom.minidom, xml.etree.ElementTree as ET
T = 'urn:trel'
def kids(e): return [c for c in e.childNodes if c.nodeType == c.ELEMENT_NODE]
def content(e):
    out = ''
    for c in e.childNodes:
        if c.nodeType == c.TEXT_NODE:
            out += c.data
        elif c.nodeType == c.ELEMENT_NODE and (c.namespaceURI, c.localName) == (T, 'char'):
            out += chr(int(c.getAttribute('code'), 16))
        else:
            raise Exception('unexpected ' + c.toxml())
    return out
def item(e, name):
    assert (e.namespaceURI, e.localName) == (T, name), e.toxml()
    return e
seen = []
for line in lines:
    wrapped = '<root>' + line + '</root>'
    ET.fromstring(wrapped)
    [obj] = kids(xml.dom.minidom.parseString(wrapped).documentElement)
    assert obj.localName == 'app.Note' and len(obj.getAttributeNS(T, 'objectid')) == 16, obj.toxml()
    f = {c.localName: c for c in kids(obj)}
    s = samples[int(content(f['n']))]
    for key in ('text', 'wide'):
        assert content(f[key]) == s[key], (key, ascii(content(f[key])), ascii(s[key]))
    assert [content(item(i, 'item')) for i in kids(f['lines'])] == s['lines']
    tags = {}
    for entry in kids(f['tags']):
        key, value = kids(item(entry, 'item'))
        tags[content(item(key, 'key'))] = content(item(value, 'value'))
    assert tags == s['tags'], ascii(tags)
    seen.append(int(content(f['n'])))
print(sorted(seen))
)";

TEST(QueryText, XmlLinesAreNamespaceWellFormedAndGiveBackEveryCharacter)
{
    const auto selected = run_lines(notes_database(), {"select <app::Note>() -f=xml"});
    const auto checked = python(python_prelude() + check_xml, selected.output);
    EXPECT_EQ(checked.output, "[0, 1]\n") << selected.output;
}

// Note 1 was committed twice: its stored version is one later than note
// 0's and its transaction is a later one. The store keeps no times.
TEST(QueryText, MetadataShowsTheStoredVersionAndTransaction)
{
    const std::string& db = notes_database();
    const auto meta = run_lines(db, {"select <app::Note>() --meta_data"});
    const auto ids = run_lines(db, {"select <app::Note>(eq(n, 1)) -o"});
    const std::vector<std::string> id_lines = query_test::lines_of(ids.output);
    ASSERT_EQ(id_lines.size(), 2u) << ids.output;
    const std::string check = python_prelude() + "changed = " + std::to_string(std::stoull(id_lines[1], nullptr, 16)) +
                              R"(
records = {}
for line in lines:
    v = json.loads(line, strict=True)
    assert v['class'] == 'app::Note' and v['deleted'] is False, v
    assert [v[t] for t in ('atime', 'mtime', 'ctime', 'dtime')] == [None] * 4, v
    records[int(v['object_id'], 16) == changed] = v
first, second = records[False], records[True]
print(second['object_version'] - first['object_version'], 0 < first['transaction_id'] < second['transaction_id'])
)";
    const auto checked = python(check, meta.output);
    EXPECT_EQ(checked.output, "1 True\n") << meta.output;
}

} // namespace query_text_test

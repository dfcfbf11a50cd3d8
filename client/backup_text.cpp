/*
 * Reads a text backup object by object: it cuts one object's text out of the stream by matching
 * brackets, then parses that text on its own. Holding the text allows a second reading. The parser
 * asks backup_layouts for a layout; when the class has several versions and the object names none,
 * the class is marked unsure, the object's keys pick a version and the text is parsed again. The
 * choice and the mark are shared state that has to be reset before each object.
 */
#include "client/backup_text.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string_view>

#include <fmt/format.h>

#include "client/client_errors.h"
#include "error/exception_text.h"
#include "rfx/types/type_desc.h"
#include "srl/json/format_json.h"

namespace trel {

namespace {
namespace backup_text_reading {

// How many objects are read between two looks at the interrupt check.
constexpr std::size_t objects_between_checks = 1024;

// The keys of the format itself, which no member has.
bool format_key(std::string_view key)
{
    // Left out of both key lists that choose compares, so versions are told apart by members
    // alone.
    return key == format_json::json_key_objectid || key == format_json::json_key_class ||
           key == format_json::json_key_classversion || key == format_json::json_key_serializer ||
           key == format_json::json_key_contentversion;
}

// The member keys of an object's JSON text, as written (escaped), sorted:
// the strings of the outer object that a colon follows.
std::vector<std::string> member_keys(std::string_view text)
{
    std::vector<std::string> keys;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const std::size_t begin = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            // In {"a":1,"b":{"c":2}} the strings a and b are met at depth 1 and kept, while c is
            // met at depth 2 and passed over.
            if (depth != 1)
                continue;
            std::size_t after = i + 1;
            while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\n' ||
                                           text[after] == '\r'))
                ++after;
            // In text that ends inside a string i may stand past the end, so it is clamped before
            // the length is taken.
            const std::string_view key = text.substr(begin, std::min(i, text.size()) - begin);
            // The colon tells a key from a string value, which a comma or bracket follows.
            if (after < text.size() && text[after] == ':' && !format_key(key))
                keys.emplace_back(key);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The JSON text of one object, from its "{" (where in stands) to the
// bracket that closes it, into text. False when the stream ends first.
bool object_text(std::istream& in, std::string& text)
{
    text.clear();
    std::streambuf& buffer = *in.rdbuf();
    int depth = 0;
    bool quoted = false;
    bool escaped = false;
    for (int c; (c = buffer.sbumpc()) != std::char_traits<char>::eof();) {
        text.push_back(static_cast<char>(c));
        // Brackets inside a string are data and must not change the depth.
        if (quoted) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{' || c == '[') {
            // Both kinds of bracket share one depth; whether they pair up properly is left to the
            // parser.
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return true;
        }
    }
    // Reading through the buffer bypasses the stream's state, so the end has to be recorded by
    // hand.
    in.setstate(std::ios::eofbit);
    return false;
}

// One object's text read as a stream whose positions are those of the
// backup, so that the reader's failures say where in the file they are.
class object_view : public std::streambuf {
public:
    object_view(std::string& text, std::optional<std::uint64_t> at) : _at(at)
    {
        // The view reads the caller's string in place, so the string must outlive it and stay
        // unchanged.
        setg(text.data(), text.data(), text.data() + text.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        // Only the query behind tellg is answered; real seeks fail, as does the query when the
        // object's own position is unknown.
        if (off != 0 || dir != std::ios_base::cur || !_at)
            return pos_type(off_type(-1));
        // For an object that starts at byte 500, with 20 characters consumed, this gives 520.
        return pos_type(off_type(*_at + std::uint64_t(gptr() - eback())));
    }

private:
    std::optional<std::uint64_t> _at;
};

std::optional<std::uint64_t> position(std::istream& in)
{
    const std::istream::pos_type at = in.tellg();
    // A stream that cannot tell its position gives -1; messages then leave the byte out.
    if (at == std::istream::pos_type(-1))
        return std::nullopt;
    return std::uint64_t(std::streamoff(at));
}

std::string at_byte(std::optional<std::uint64_t> at) { return at ? fmt::format(" at byte {}", *at) : std::string(); }

} // namespace backup_text_reading
} // namespace

// ---- backup_layouts -------------------------------------------------------

void backup_layouts::add(const cls_id& cls, cls_version version, const srl_id& srl, const ext_node_object* layout)
{
    std::vector<stored>& versions = _classes[cls];
    // The layout pointer identifies a version, so adding the same one again for a class changes
    // nothing.
    for (const stored& v : versions)
        if (v.layout == layout)
            return;
    versions.push_back({version, srl, layout, {}});
}

const ext_node_object* backup_layouts::get_ext_node(const cls_id& id)
{
    const auto it = _classes.find(id);
    if (it == _classes.end() || it->second.empty())
        return nullptr;
    // The choice counts only if it belongs to this class; for another class it is ignored.
    if (_chosen)
        for (const stored& v : it->second)
            if (v.layout == _chosen)
                return _chosen;
    // The layout returned below is then provisional, and the mark tells read_text_objects to read
    // again.
    if (it->second.size() > 1)
        _unsure = id;
    // The newest as it was added: an object that fits none fails on the
    // member it names that this version lacks.
    return it->second.back().layout;
}

const ext_node_object* backup_layouts::get_ext_node(const cls_id& id, const parser_json::stored_version& which)
{
    const auto it = _classes.find(id);
    if (it == _classes.end())
        return nullptr;
    // The first match in the order of adding wins, and a part that which leaves unset rules
    // nothing out. With two versions numbered 3, the number alone gives the first, and the
    // serializer is needed to reach the second.
    for (const stored& v : it->second) {
        if (which.serializer && v.serializer != *which.serializer)
            continue;
        if (which.version && v.number != *which.version)
            continue;
        return v.layout;
    }
    return nullptr;
}

const ext_node_object* backup_layouts::choose(const cls_id& id, const std::string& text)
{
    using namespace backup_text_reading;
    const auto it = _classes.find(id);
    if (it == _classes.end() || it->second.size() < 2)
        return nullptr;
    const std::vector<std::string> keys = member_keys(text);
    const stored* including = nullptr;
    for (stored& v : it->second) {
        // The keys are kept in the entry, so later objects of the class need not write the sample
        // again.
        if (v.keys.empty() && v.layout) {
            // An object of this version with its initial values, as the
            // writer writes it: every member's key.
            const internalized_instance empty(v.layout, obj_id(), obj_version());
            std::ostringstream written;
            format_json json(written);
            empty.output(json);
            v.keys = member_keys(written.str());
        }
        if (v.keys == keys)
            return v.layout;
        // Needs both lists sorted, as member_keys leaves them. This is only remembered, because a
        // later version may still match exactly: with versions {a,b,c} and {a,b}, keys {a,b} pick
        // the second, while keys {a} fit neither exactly and pick the first.
        if (!including && std::includes(v.keys.begin(), v.keys.end(), keys.begin(), keys.end()))
            including = &v;
    }
    return including ? including->layout : it->second.back().layout;
}

// ---- reading ----------------------------------------------------------------

void read_text_objects(std::istream& in, backup_layouts& layouts, const std::function<void()>& stop,
                       std::vector<internalized_instance>& objects)
{
    using namespace backup_text_reading;
    parser_json parser(layouts);
    parser.refuse_unknown_members(true);
    const auto cut_short = [&](const std::string& how) {
        // tellg gives -1 while the stream is at its end or failed, so the state is cleared before
        // the position is asked.
        in.clear();
        return exception_backup_truncated(fmt::format("Backup is cut short{}, {} (after {} complete objects)",
                                                      at_byte(position(in)), how, objects.size()));
    };
    in >> std::ws;
    if (in.peek() == '[')
        in.get();
    std::string text;
    while (true) {
        // Also true at zero objects, so stop is asked before the first one is read.
        if (objects.size() % objects_between_checks == 0)
            stop();
        in >> std::ws;
        const bool found = in.peek() == '{';
        if (found) {
            // Taken before object_text moves the stream on, so it is the byte of the opening
            // bracket.
            const std::optional<std::uint64_t> at = position(in);
            if (!object_text(in, text))
                throw cut_short(fmt::format("inside object {}", objects.size() + 1));
            objects.emplace_back();
            const auto parse = [&] {
                // A first reading may have left the object partly filled, so each reading starts
                // from a fresh one.
                objects.back() = internalized_instance();
                object_view view(text, at);
                std::istream object(&view);
                parser.parse(object, objects.back());
            };
            try {
                // Clears the previous object's choice and unsure mark, which would otherwise steer
                // this one.
                layouts.chosen(nullptr);
                try {
                    parse();
                } catch (const std::exception&) {
                    // A failure under the provisional layout is not final; under any other it is.
                    if (!layouts.unsure())
                        throw;
                }
                // A class of several versions and an object that names
                // none: read again with the version its keys fit.
                if (const std::optional<cls_id> unsure = layouts.unsure()) {
                    // With versions {a} and {a,b}, an object {"a":5} is first read as the second;
                    // its keys then choose the first. This happens even if the first reading
                    // succeeded, since success does not show that the version fits.
                    layouts.chosen(layouts.choose(*unsure, text));
                    parse();
                }
            } catch (const std::exception& failure) {
                // Drops the unfinished object, so objects holds complete ones only and size() + 1
                // below is the number of the failed one.
                objects.pop_back();
                const auto* parse_error = dynamic_cast<const parser_json::exception_parse_error*>(&failure);
                // The parser's offset is used only when the object's start is known; otherwise the
                // start, or no position, is reported.
                const std::optional<std::uint64_t> where =
                    parse_error && parse_error->offset() && at ? parse_error->offset() : at;
                throw exception_backup_invalid(fmt::format("Backup is damaged: object {} does not read{}: {}",
                                                           objects.size() + 1, at_byte(where),
                                                           exception_text(failure)));
            }
        }
        in >> std::ws;
        const int next = in.get();
        // Also ends an empty array, where no object was found before the bracket.
        if (next == ']')
            return;
        if (next == std::char_traits<char>::eof())
            throw cut_short("before its closing bracket");
        if (next == ',')
            continue;
        // Put back so that the next turn can take it as the start of an object, or the message
        // below can give its position.
        in.unget();
        // Nothing read and nothing to separate: no object starts here.
        if (!found) {
            in.clear();
            throw exception_backup_invalid(fmt::format("Backup holds text that is no object{} (after {} objects)",
                                                       at_byte(position(in)), objects.size()));
        }
    }
}

} // namespace trel

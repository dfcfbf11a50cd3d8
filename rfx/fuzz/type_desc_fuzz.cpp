// Type descriptions arrive from peers and from backup files: any type ids,
// classes naming types nobody describes or themselves, sets that disagree.
// Parsing ids, building, copying, merging and comparing descriptions and
// sets, and keeping class description versions must never fail or
// misbehave, and keep the properties checked here.
//
// Input: a sequence of operations, each chosen by one byte and reading its
// arguments from the following bytes (see next_text for how texts are made).

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "rfx/types/class_desc_versions.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_factory.h"
#include "rfx/types/type_desc_set.h"

namespace type_desc_fuzz {

using namespace trel;

// A read cursor over bytes it does not own, so the buffer must outlive it. Reading past the end
// gives 0 instead of failing, which lets an operation cut short by the end of the data still get
// all its arguments.
class input {
public:
    input(const std::uint8_t* data, std::size_t size) : _p(data), _end(data + size) {}
    bool empty() const { return _p == _end; }
    std::uint8_t byte() { return _p == _end ? 0 : *_p++; }

    // A text: raw bytes, or words of the grammar run together so that the
    // container forms come up often.
    std::string next_text()
    {
        static constexpr std::string_view words[] = {
            "trel::sequence<", "trel::map<", "trel::ref<", ">", ", ", ",", "*", " ", "\t",
            "trel::sint32",    "trel::string", "app::A",  "app::B", "<", "std::vector<trel::sint32 >", "",
        };
        // The top bit picks the form: 0x83 means three words, 0x05 five raw bytes. Limits are 15
        // words and 63 bytes. The bytes 0x83, 0, 9, 3 spell "trel::sequence<trel::sint32>".
        const std::uint8_t head = byte();
        std::string text;
        if (head & 0x80) {
            // The empty() test ends the text with the data; without it the zeros read past the end
            // would pad it with the first word.
            for (int n = head & 0x0f; n > 0 && !empty(); --n)
                text += words[byte() % std::size(words)];
        } else {
            for (int n = head % 64; n > 0 && !empty(); --n)
                text += static_cast<char>(byte());
        }
        return text;
    }

private:
    const std::uint8_t* _p;
    const std::uint8_t* _end;
};

// Aborts rather than throws, so that a failure reported inside the try block of the insert
// operation cannot be taken for an expected std::runtime_error.
[[noreturn]] void broken(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "type descriptions: %s %s\n", what, detail.c_str());
    std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An empty text counts as not trimmed, which also guards front() and back(). Callers that accept
// an empty result test for it themselves.
bool trimmed(const std::string& t) { return !t.empty() && !blank(t.front()) && !blank(t.back()); }

// The set's own entry for id (the static table left out), or null.
const type_desc* own(const type_desc_set& s, const cls_id& id)
{
    for (const auto& [key, d] : s)
        if (key == id)
            return d;
    return nullptr;
}

// A description that find_or_init found must be the one held; one it parsed
// must have the parts of its form.
void check_find_or_init(type_desc_set& set, const cls_id& id)
{
    // Looked up before find_or_init, because that call may itself add a description under this id.
    const type_desc* held = set.find(id);
    const type_desc* d = set.find_or_init(id);
    if (held) {
        if (d != held)
            broken("find_or_init passed over a held description", id.text());
        // A held description is not checked against its id's form: make_container pairs any id
        // with any kind and parts, so a mismatch there is legitimate.
        return;
    }
    // Null is an accepted answer for an id that yields no description.
    if (!d)
        return;
    if (d->id() != id || set.find(id) != d)
        broken("description not filed under its id", id.text());
    if (const auto* s = dynamic_cast<const type_desc_sequence*>(d)) {
        if (!trimmed(s->item_type().text()))
            broken("sequence item", id.text());
    } else if (const auto* m = dynamic_cast<const type_desc_map*>(d)) {
        if (!trimmed(m->key_type().text()) || !trimmed(m->value_type().text()))
            broken("map parts", id.text());
    } else if (const auto* p = dynamic_cast<const type_desc_pointer*>(d)) {
        // The target must be the id less its final '*', blanks included, so "app::A *" has to give
        // "app::A ". That is why this branch does not ask for a trimmed text, as the others do.
        if (id.text().empty() || id.text().back() != '*' || p->pointed_to_type().text() + "*" != id.text())
            broken("pointer target", id.text());
    } else if (const auto* r = dynamic_cast<const type_desc_smartref*>(d)) {
        if (!trimmed(r->pointed_to_type().text()))
            broken("reference target", id.text());
    }
}

std::unique_ptr<type_desc_class> make_class(input& in)
{
    auto c = std::make_unique<type_desc_class>(cls_id(in.next_text()), cls_version(in.byte()));
    for (int n = in.byte() % 4; n > 0; --n)
        c->add_base(std::make_unique<type_desc_class::base_class>(cls_id(in.next_text()), cls_version(in.byte())));
    // The count is fixed before the loop, so when the data runs out the remaining members are
    // still added, with empty type and name texts.
    for (int n = in.byte() % 6; n > 0; --n) {
        // Sometimes a member of the class's own type: it contains itself.
        cls_id type = (in.byte() & 1) ? c->id() : cls_id(in.next_text());
        c->add_member(std::make_unique<class_member>(std::move(type), mbr_id(in.next_text())));
    }
    return c;
}

std::unique_ptr<type_desc> make_container(input& in)
{
    // Ids are read into locals where a call needs several, since the order in which arguments are
    // evaluated is unspecified and the texts could otherwise change places.
    cls_id id(in.next_text());
    switch (in.byte() % 5) {
    case 0:
        return std::make_unique<type_desc_sequence>(std::move(id), cls_id(in.next_text()));
    case 1: {
        cls_id key(in.next_text());
        return std::make_unique<type_desc_map>(std::move(id), std::move(key), cls_id(in.next_text()));
    }
    case 2:
        return std::make_unique<type_desc_pointer>(std::move(id), cls_id(in.next_text()));
    case 3:
        return std::make_unique<type_desc_smartref>(std::move(id), cls_id(in.next_text()));
    default:
        return std::make_unique<type_desc>(std::move(id));
    }
}

srl_id make_srl(input& in)
{
    std::array<std::uint8_t, 32> bytes{};
    // Only four distinct ids can arise, so repeated inserts soon meet an id the record has already
    // seen.
    bytes[0] = in.byte() % 4;
    return srl_id(bytes);
}

// current() is null or a class description of the record's class held in the
// record's own sets.
void check_current(const ClassDescVersions& r)
{
    const type_desc_class* c = r.current();
    if (!c)
        return;
    if (c->id() != r.clsid())
        broken("current describes another class", c->id().text());
    // Searches by address, not by equality: an equal description owned by some other record must
    // not pass.
    for (const auto& [srl, set] : r)
        for (const auto& [id, d] : set)
            if (d == c)
                return;
    broken("current outside the record's sets");
}

void check_copy(const ClassDescVersions& original, const ClassDescVersions& copy)
{
    check_current(copy);
    if ((original.current() == nullptr) != (copy.current() == nullptr))
        broken("copy lost or gained its current description");
    // The copy needs its own equal description. Sharing the pointer would leave it referring into
    // the original's sets. The null test above guarantees that copy.current() can be followed
    // here.
    if (original.current() && (copy.current() == original.current() || !copy.current()->equals(original.current())))
        broken("copy's current description");
}

void check_merge(const type_desc_set& merged, const type_desc_set& from)
{
    // Only the ids of from are looked up, as merged may hold others. An id held on both sides must
    // end up equal to from's description.
    for (const auto& [id, d] : from) {
        const type_desc* m = own(merged, id);
        if (!m || m == d || !m->equals(d))
            broken("merge did not take a clone", id.text());
    }
}

} // namespace type_desc_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace type_desc_fuzz;
    input in(data, size);
    // The sets and the record live through the whole run, so later operations work on whatever the
    // earlier ones left behind.
    type_desc_set sets[3];
    ClassDescVersions record(cls_id("app::A"));

    // The cap of 256 bounds the work a long input can cause.
    for (int ops = 0; ops < 256 && !in.empty(); ++ops) {
        // a and b can be the same set, which each two-set operation below has to allow for or
        // skip.
        type_desc_set& a = sets[in.byte() % 3];
        type_desc_set& b = sets[in.byte() % 3];
        switch (in.byte() % 10) {
        case 0: {
            check_find_or_init(a, cls_id(in.next_text()));
            break;
        }
        case 1: {
            auto c = make_class(in);
            const type_desc_class copy(*c);
            // The copy constructor and clone() are separate ways to duplicate a class, so both are
            // compared, before c is moved into the set.
            if (!copy.equals(c.get()) || !c->clone()->equals(c.get()))
                broken("class copy differs", c->id().text());
            a.add(std::move(c));
            break;
        }
        case 2:
            a.add(make_container(in));
            break;
        case 3: {
            const type_desc_set copy(a);
            if (!(copy == a) || copy.size() != a.size())
                broken("set copy differs");
            break;
        }
        case 4: {
            // Taken before the assignment, so the check sees the entries as they stood even when a
            // and b are one set.
            const type_desc_set from(b);
            a = b;
            check_merge(a, from);
            break;
        }
        case 5: {
            // A set moved into itself could not end up both empty and complete, so this case is
            // left out.
            if (&a == &b)
                break;
            // The expected size is the union of the ids, counted before the move empties b: three
            // entries plus two, one of them shared, make four.
            std::size_t both = a.size();
            for (const auto& [id, d] : b)
                if (!own(a, id))
                    ++both;
            a.add(std::move(b));
            if (b.size() != 0 || a.size() != both)
                broken("adding a set");
            break;
        }
        case 6: {
            try {
                record.insert(make_srl(in), a);
                if (!record.current())
                    broken("insert succeeded without a current description");
            } catch (const std::runtime_error&) {
                // This holds even if an earlier insert had succeeded: a failure must also drop the
                // description that was current until then.
                if (record.current())
                    broken("failed insert left a current description");
            }
            check_current(record);
            break;
        }
        case 7: {
            ClassDescVersions copy(record);
            check_copy(record, copy);
            // Starts out with an unrelated class id. check_current compares against clsid(), so
            // when there is a current description the assignment must bring the class id along
            // too.
            ClassDescVersions assigned(cls_id(in.next_text()));
            assigned = record;
            check_copy(record, assigned);
            record = assigned;
            check_copy(assigned, record);
            const ClassDescVersions& self = record;
            // An assignment that cleared its target before reading the source would lose
            // everything here, or leave current() pointing at destroyed entries.
            record = self;
            check_current(record);
            break;
        }
        case 8:
            // Equality follows the left description's rule (only classes
            // look at the kind), so it need not be symmetric; equal sets
            // still hold the same ids.
            if (a == b) {
                if (a.size() != b.size())
                    broken("equal sets of different sizes");
                for (const auto& [id, d] : a)
                    if (!own(b, id))
                        broken("equal sets with different ids", id.text());
            }
            // The byte is read whether or not the sets were equal. Emptying a now and then keeps
            // small sets coming up late in a run.
            if (in.byte() % 8 == 0)
                a.clear();
            break;
        case 9: {
            const std::string text = in.next_text();
            const std::string prefix = in.next_text();
            const std::string one = type_desc_factory::match_one_arg(text, prefix, ">");
            const auto [key, value] = type_desc_factory::match_two_arg(text, prefix, ">");
            // Empty results are accepted, but a non-empty one may not begin or end with a blank,
            // whatever the text and prefix were.
            if ((!one.empty() && !trimmed(one)) || (!key.empty() && !trimmed(key)) ||
                (!value.empty() && !trimmed(value)))
                broken("match result not trimmed", text);
            // The two numbers range from 0 to 255 and can exceed the length of the text.
            const std::string t = trim(text, in.byte(), in.byte());
            if (!t.empty() && !trimmed(t))
                broken("trim", text);
            break;
        }
        }
    }
    // Run once at the end, so it also covers sets that were moved from or cleared on the way.
    for (const type_desc_set& s : sets)
        if (!(s == s))
            broken("set unequal to itself");
    return 0;
}
